/*
 * Runs one fixed sequence for the compressed formats: read the header, check the claimed sizes,
 * resize the image, decode into its pixels. The format-specific steps are virtual calls that share
 * one state pointer. A failing step sets a code and a message and skips the later steps, and every
 * path then meets at the release of the state and the handover of the message.
 */
#include "MORVImageEncoding/source/CompressedImageDecoder.h"

#include "MORVImageEncoding/source/DecodeLimits.h"

#include <cstdio>
#include <string>

namespace MORV {
namespace ImageEncoding {

namespace {

const char* const kLocation = "MORVImageEncoding/source/CompressedImageDecoder.cpp";
// These numbers go into the messages as "ln" values; they are constants and do not follow edits to
// the code.
const int kDimensionsLine = 88;
const int kBufferSizeLine = 78;
const int kResizeLine = 69;
const int kDecodeLine = 61;

std::string Located(int line, const std::string& message)
{
    return std::string(kLocation) + ", ln " + std::to_string(line) + ": " + message;
}

std::string AddressText(const void* address)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", address);
    return text;
}

} // namespace

int32_t CompressedImageDecoder::Decode(const void* data, int32_t size, ImageBGRA32& image,
                                       UTF8String* error)
{
    if (error != nullptr)
        error->Clear();
    // Starts as null so that ReleaseState can be called even when the header step fails before
    // creating a state.
    void* state = nullptr;
    // A width or height that the header step leaves unset keeps this value and is refused by the
    // limits below.
    uint32_t width = UINT32_MAX;
    uint32_t height = UINT32_MAX;
    uint32_t pitch = UINT32_MAX;
    int32_t code = 0;
    std::string message;

    const int32_t result = GetUncompressedDimensions(data, size, &width, &height, &pitch, &state);
    if (result != 0) {
        code = 8;
        message = Located(kDimensionsLine, "GetUncompressedDimensions returned code " +
                                               std::to_string(result) + ", inData: " +
                                               AddressText(data) + ", inDataSize: " + std::to_string(size));
    } else {
        // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass the limit.
        const uint64_t bufferSize = static_cast<uint64_t>(pitch) * height;
        // The pitch is the decoder's word; the image's own rows are width x 4 bytes.
        const uint64_t imageArea = static_cast<uint64_t>(width) * height; // fits 64 bits
        const uint64_t imageBytes = imageArea * 4u; // only used below the limit
        // The area is compared with a quarter of the limit because imageBytes itself may have
        // wrapped for huge dimensions.
        if (bufferSize > static_cast<uint64_t>(kMaxBufferSize) ||
            imageArea > static_cast<uint64_t>(kMaxBufferSize) / 4u) {
            code = 8;
            message = Located(kBufferSizeLine, std::string("unreasonable buffer size, ") + ", imageHeight: " +
                                                   std::to_string(height) + ", imagePitch: " +
                                                   std::to_string(pitch) + ", imageBufferSize: " +
                                                   std::to_string(bufferSize));
        } else if (!WithinDecodedPixelLimit(width, height)) {
            // This limit is tighter than the one above: 10000 x 10000 with a pitch of 40000 is
            // 400,000,000 bytes and passes there, but its 100,000,000 pixels exceed 67,108,864.
            code = 8;
            message = Located(kBufferSizeLine, "image of " + std::to_string(width) + " x " + std::to_string(height) +
                                                   " pixels is above the limit of " +
                                                   std::to_string(kMaxDecodedPixels) + " pixels");
        } else if (!image.Resize(static_cast<int32_t>(width), static_cast<int32_t>(height))) {
            // Failing to get the pixel memory answers 1, which tells it apart from the 8 of
            // refused or undecodable input.
            code = 1;
            message = Located(kResizeLine, "outImage.Init returned with an error");
        } else {
            // The decoder gets the byte count of the image it writes into, never more.
            const int32_t decoded = DecodeIntoBuffer(data, size, 0, image.GetPixels(),
                                                     static_cast<int32_t>(imageBytes), state);
            if (decoded != 0) {
                code = 8;
                message = Located(kDecodeLine, "Decode returned code " + std::to_string(decoded));
            } else {
                // Set only after a successful decode; a failed one can leave the image already
                // resized.
                image.SetBottomUp(true);
            }
        }
    }
    ReleaseState(&state);
    // On success the message is still empty, so the caller gets an empty error text.
    if (error != nullptr)
        *error = UTF8String(message);
    return code;
}

} // namespace ImageEncoding
} // namespace MORV
