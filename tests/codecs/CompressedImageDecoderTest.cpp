/*
 * Checks the fixed sequence that the base class's Decode runs around its overridable steps, with a
 * scripted subclass standing in for a real codec. Decode asks for the dimensions, judges them,
 * sizes the image, has the pixels written and releases the state. The script hands out a private
 * address as the state and records what comes back, so a test sets the script's fields before
 * calling Decode and reads the records afterwards. Failures are judged by return code, message
 * text and release count.
 */
#include "MORVImageEncoding/source/CompressedImageDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace MORV;
using namespace MORV::ImageEncoding;

namespace {

// A decoder whose slots answer what the test sets, and which records what the template passes.
class ScriptedDecoder : public CompressedImageDecoder {
public:
    int32_t headerResult = 0;
    uint32_t width = 4, height = 3, pitch = 16;
    int32_t decodeResult = 0;
    int releases = 0;
    bool decodeCalled = false;
    // No real byte count is -1, so this value means DecodeIntoBuffer was not reached.
    int32_t bufferSizeSeen = -1;
    bool stateSeenInRelease = false;
    // Only the address matters: it is handed out as the state and must come back unchanged in the
    // later steps.
    int token = 0;

    bool CanDecode(const void*, int32_t) override { return true; }

protected:
    int32_t GetUncompressedDimensions(const void*, int32_t, uint32_t* w, uint32_t* h, uint32_t* p,
                                      void** state) override
    {
        // The base class must preset the sizes to UINT32_MAX and the state to null before this
        // call.
        EXPECT_EQ(*w, UINT32_MAX);
        EXPECT_EQ(*h, UINT32_MAX);
        EXPECT_EQ(*p, UINT32_MAX);
        EXPECT_EQ(*state, nullptr);
        *state = &token;
        *w = width;
        *h = height;
        *p = pitch;
        // The state has been handed out even when this is a failure code, so the failing-header
        // case still expects one release.
        return headerResult;
    }
    int32_t DecodeIntoBuffer(const void*, int32_t, int32_t reserved, void* pixels, int32_t bufferSize,
                             void* state) override
    {
        EXPECT_EQ(reserved, 0);
        EXPECT_EQ(state, &token);
        EXPECT_NE(pixels, nullptr);
        decodeCalled = true;
        bufferSizeSeen = bufferSize;
        return decodeResult;
    }
    void ReleaseState(void** state) override
    {
        ++releases;
        stateSeenInRelease = *state == &token;
        *state = nullptr;
    }
};

const std::string kLocation = "MORVImageEncoding/source/CompressedImageDecoder.cpp, ln ";

} // namespace

TEST(CompressedImageDecoder, Success)
{
    ScriptedDecoder decoder;
    ImageBGRA32 image;
    // Old text must be cleared by a successful decode, not just left alone.
    UTF8String error("stale");
    const uint8_t data[4] = {};
    EXPECT_EQ(decoder.Decode(data, 4, image, &error), 0);
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_EQ(image.GetWidth(), 4);
    EXPECT_EQ(image.GetHeight(), 3);
    EXPECT_TRUE(image.IsBottomUp());
    EXPECT_EQ(decoder.bufferSizeSeen, 48);
    EXPECT_EQ(decoder.releases, 1);
    EXPECT_TRUE(decoder.stateSeenInRelease);
}

TEST(CompressedImageDecoder, FailureMessages)
{
    const uint8_t data[4] = {};
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(data));
    {
        ScriptedDecoder decoder;
        decoder.headerResult = 5;
        ImageBGRA32 image;
        UTF8String error;
        // The step's own code 5 survives only in the message; the caller gets 8.
        EXPECT_EQ(decoder.Decode(data, 4, image, &error), 8);
        EXPECT_EQ(std::string(error.c_str()), kLocation + "88: GetUncompressedDimensions returned code 5, inData: " +
                                                  address + ", inDataSize: 4");
        EXPECT_FALSE(decoder.decodeCalled);
        EXPECT_EQ(decoder.releases, 1);
    }
    {
        ScriptedDecoder decoder;
        decoder.width = 20000;
        decoder.height = 20000;
        decoder.pitch = 80000;
        ImageBGRA32 image;
        UTF8String error;
        EXPECT_EQ(decoder.Decode(data, 4, image, &error), 8);
        // 20000 rows of 80000 bytes make 1600000000, which still fits a signed 32-bit integer, so
        // the refusal comes from a size limit and not from overflow.
        EXPECT_EQ(std::string(error.c_str()),
                  kLocation + "78: unreasonable buffer size, , imageHeight: 20000, imagePitch: 80000, "
                              "imageBufferSize: 1600000000");
        EXPECT_FALSE(decoder.decodeCalled);
        EXPECT_EQ(decoder.releases, 1);
        EXPECT_EQ(image.GetPixels(), nullptr);
    }
    {
        // A pitch product that would wrap in 32 bits is still refused.
        ScriptedDecoder decoder;
        // 2^30 x 16 pixels need 2^36 bytes, which is 0 in 32 bits, and the zero pitch makes pitch
        // times height 0 as well.
        decoder.width = 0x40000000;
        decoder.height = 16;
        decoder.pitch = 0; // a decoder that lies about its pitch does not get past the image size
        ImageBGRA32 image;
        EXPECT_EQ(decoder.Decode(data, 4, image, nullptr), 8);
        EXPECT_FALSE(decoder.decodeCalled);
    }
    {
        // 2^31 x 2^31 pixels: an area whose byte count wraps 64 bits.
        ScriptedDecoder decoder;
        // 2^62 pixels at 4 bytes each make 2^64, which is 0 in 64 bits, so a check on the byte
        // count alone would let this through.
        decoder.width = 0x80000000u;
        decoder.height = 0x80000000u;
        decoder.pitch = 0;
        ImageBGRA32 image;
        EXPECT_EQ(decoder.Decode(data, 4, image, nullptr), 8);
        EXPECT_FALSE(decoder.decodeCalled);
    }
    {
        ScriptedDecoder decoder;
        ImageBGRA32 image;
        uint8_t pixels[8] = {};
        // The buffer holds 2 x 1 pixels while the script reports 4 x 3, so sizing the image fails
        // with 1 instead of 8, and the state is still released.
        ASSERT_TRUE(image.Attach(pixels, 2, 1, true)); // an attached image cannot be resized
        UTF8String error;
        EXPECT_EQ(decoder.Decode(data, 4, image, &error), 1);
        EXPECT_EQ(std::string(error.c_str()), kLocation + "69: outImage.Init returned with an error");
        EXPECT_EQ(decoder.releases, 1);
    }
    {
        ScriptedDecoder decoder;
        decoder.decodeResult = -2;
        ImageBGRA32 image;
        UTF8String error;
        EXPECT_EQ(decoder.Decode(data, 4, image, &error), 8);
        EXPECT_EQ(std::string(error.c_str()), kLocation + "61: Decode returned code -2");
        EXPECT_EQ(decoder.releases, 1);
    }
}

TEST(CompressedImageDecoder, PassesTheImageByteCountNotThePitch)
{
    ScriptedDecoder decoder;
    decoder.width = 4;
    decoder.height = 3;
    // Pitch times height would be 12000, but the image holds 4 x 3 x 4 = 48 bytes; passing the
    // larger number would let a decoder write past the pixels.
    decoder.pitch = 4000; // more than the image's rows hold
    ImageBGRA32 image;
    const uint8_t data[4] = {};
    EXPECT_EQ(decoder.Decode(data, 4, image, nullptr), 0);
    EXPECT_EQ(decoder.bufferSizeSeen, 48);
}
