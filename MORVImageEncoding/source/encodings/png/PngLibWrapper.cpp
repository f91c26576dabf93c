/*
 * Decodes PNG data in memory through libpng into bottom-up 8-bit BGRA pixels, with the colours
 * blended over a background. ReadHeader parses up to the pixel data and hands out a heap state;
 * Decode continues from the read position in that state, and ReleaseState frees it. The data given
 * to ReadHeader must stay in place until Decode is done, because the state keeps a pointer to it
 * and no copy. libpng errors are logged and then jump back to the setjmp of the running function,
 * which answers -1.
 */
#include "MORVImageEncoding/source/encodings/png/PngLibWrapper.h"

#include "MORVImageEncoding/source/DecodeLimits.h"
#include "MORVImageEncoding/source/EncodingLog.h"

#include <cstdlib>
#include <cstring>

#include <png.h>

// The functions below that call setjmp keep no objects with destructors alive, and every value
// they need after a jump lives in the heap state, whose address does not change.

namespace MORV {
namespace ImageEncoding {
namespace PngLibWrapper {

namespace {

const char* const kSourceFile = "PngLibWrapper.cpp";
const int kErrorLine = 76;
const int kWarningLine = 92;
const size_t kSignatureSize = 8;
const uint64_t kMaxBufferSize = 1073741824; // 2^30, the decoders' limit on an image
const uint32_t kMaxDimension = 2147483647u;
// Deflate turns one byte into at most 1032; the pixel data of an image cannot come from fewer
// bytes than its bits / 8 / 1032 (plus a little for tiny images).
const uint64_t kMaxDeflateRatio = 1032;
const uint64_t kCompressionSlack = 1024;


// Owns the libpng objects and the row pointer array; data and the rows themselves point into the
// caller's memory. Width, height, depth and colour type are the file's own values, before Decode
// asks for transformations.
struct DecodeState {
    png_structp png;
    png_infop info;
    const png_byte* data;
    int32_t size;
    int32_t position;
    png_uint_32 width;
    png_uint_32 height;
    int bitDepth;
    int colorType;
    png_bytep* rows;
};

// True when the file's bytes can hold the pixel data its header claims (the area is within the
// decoded-pixel limit, so the bit count fits 64 bits).
bool BytesCanHoldPixels(const DecodeState& decode, int channels)
{
    const uint64_t bits = static_cast<uint64_t>(decode.width) * decode.height * static_cast<uint64_t>(channels) *
                          static_cast<uint64_t>(decode.bitDepth);
    // For example, 100 bytes allow 100 x 1032 + 1024 = 104224 bytes of pixels: 8-bit RGBA at 161 x
    // 161 (103684) passes, 162 x 162 (104976) is refused.
    return bits / 8u <= static_cast<uint64_t>(decode.size) * kMaxDeflateRatio + kCompressionSlack;
}

// libpng requires that an error handler does not return, hence the jump. It lands in the setjmp
// made last, so that function must still be running.
void ErrorCallback(png_structp png, png_const_charp message)
{
    LogEncodingMessage(2, 4, "libpng error: %s", message != nullptr ? message : "", kSourceFile,
                       kErrorLine);
    png_longjmp(png, 1);
}

// Returning lets libpng carry on, so a warning alone does not fail the decode.
void WarningCallback(png_structp, png_const_charp message)
{
    LogEncodingMessage(8, 1, "libpng warning: %s", message != nullptr ? message : "", kSourceFile,
                       kWarningLine);
}

void ReadCallback(png_structp png, png_bytep out, size_t length)
{
    DecodeState* state = static_cast<DecodeState*>(png_get_io_ptr(png));
    // Position never passes size, so the difference is not negative. png_error does not return, so
    // the copy runs only when the full length is there.
    const size_t available = static_cast<size_t>(state->size - state->position);
    if (length > available)
        png_error(png, "read past the end of the data");
    std::memcpy(out, state->data + state->position, length);
    state->position += static_cast<int32_t>(length);
}

// Works on a partly built state: members not yet set are null from calloc, and free ignores null.
void FreeState(DecodeState* state)
{
    if (state->png != nullptr)
        png_destroy_read_struct(&state->png, state->info != nullptr ? &state->info : nullptr, nullptr);
    std::free(state->rows);
    std::free(state);
}

// For example, background 255, value 100 and alpha 0.2 give 204 + 20 + 0.5, truncated to 224.
uint8_t Blend(float background, uint8_t value, float alpha)
{
    // Non-negative: adding a half and truncating rounds to nearest.
    return static_cast<uint8_t>(background * (1.0f - alpha) + static_cast<float>(value) * alpha + 0.5f); // NOLINT(bugprone-incorrect-roundings)
}

} // namespace

bool MatchesSignature(const void* data, int32_t size)
{
    if (data == nullptr || size <= 0)
        return false;
    // Data shorter than 8 bytes is compared as a prefix, so a match does not promise a full
    // signature; the read callback then stops the parse.
    const size_t count = static_cast<size_t>(size) < kSignatureSize ? static_cast<size_t>(size)
                                                                    : kSignatureSize;
    return png_sig_cmp(static_cast<png_const_bytep>(data), 0, count) == 0;
}

int ReadHeader(const void* data, int32_t size, uint32_t* width, uint32_t* height, uint32_t* pitch,
               void** state)
{
    if (!MatchesSignature(data, size) || width == nullptr || height == nullptr || pitch == nullptr ||
        state == nullptr)
        return -1;
    DecodeState* const decode = static_cast<DecodeState*>(std::calloc(1, sizeof(DecodeState)));
    if (decode == nullptr)
        return -1;
    decode->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, decode, ErrorCallback, WarningCallback);
    if (decode->png == nullptr) {
        std::free(decode);
        return -1;
    }
    // Set before the next libpng call, since an error in any call below returns here. The pointer
    // is not changed after this point, so it is still valid for the cleanup.
    if (setjmp(png_jmpbuf(decode->png))) {
        FreeState(decode);
        return -1;
    }
    decode->info = png_create_info_struct(decode->png);
    if (decode->info == nullptr) {
        FreeState(decode);
        return -1;
    }
    decode->data = static_cast<const png_byte*>(data);
    decode->size = size;
    decode->position = 0;
    png_set_read_fn(decode->png, decode, ReadCallback);

    png_read_info(decode->png, decode->info);
    if (png_get_IHDR(decode->png, decode->info, &decode->width, &decode->height, &decode->bitDepth,
                     &decode->colorType, nullptr, nullptr, nullptr) == 0 ||
        static_cast<uint32_t>(decode->width * decode->height) == 0 || // the area modulo 2^32
        decode->width == 0 || decode->height == 0 || decode->width > kMaxDimension ||
        decode->height > kMaxDimension ||
        static_cast<uint64_t>(decode->width) * 4u > kMaxBufferSize) {
        FreeState(decode);
        return -1;
    }
    // An image above the decoded-pixel limit is refused by the caller from its size alone.
    if (WithinDecodedPixelLimit(decode->width, decode->height) &&
        !BytesCanHoldPixels(*decode, png_get_channels(decode->png, decode->info))) {
        LogEncodingMessage(2, 4, "PNG refused: %s", "more pixel data than the file's bytes can hold", kSourceFile,
                           __LINE__);
        FreeState(decode);
        return -1;
    }
    *width = decode->width;
    *height = decode->height;
    *pitch = decode->width * 4u; // at most 2^30 by the check above
    *state = decode;
    return 0;
}

int Decode(const void* data, int32_t size, void* pixels, int32_t bufferSize, void* state)
{
    // One Decode per state: reading moves the position on and does not rewind. The data argument
    // is only checked for its signature; the bytes come from the pointer kept by ReadHeader.
    DecodeState* const decode = static_cast<DecodeState*>(state);
    if (decode == nullptr || decode->png == nullptr || decode->info == nullptr || pixels == nullptr ||
        !MatchesSignature(data, size) || bufferSize < 0 ||
        static_cast<uint64_t>(decode->width) * decode->height > static_cast<uint64_t>(bufferSize) / 4u)
        return -1;
    // The jump target of ReadHeader ended with that call, so a new one is needed before libpng is
    // used again. The state is not freed here; that stays with ReleaseState.
    if (setjmp(png_jmpbuf(decode->png)))
        return -1;
    png_structp png = decode->png;
    png_infop info = decode->info;

    // The requests from here on bring the different colour types to four 8-bit channels in the
    // order B, G, R, alpha. A 2-bit gray image, for example, is widened to 8 bits, tripled to
    // three channels and given alpha 255.
    if (decode->colorType == PNG_COLOR_TYPE_GRAY && decode->bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0)
        png_set_tRNS_to_alpha(png);
    if (decode->colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (decode->colorType == PNG_COLOR_TYPE_GRAY || decode->colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (decode->bitDepth == 16)
        png_set_strip_16(png);
    png_set_bgr(png);
    if ((decode->colorType & PNG_COLOR_MASK_ALPHA) == 0)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // Interlaced files are read in whole passes by png_read_image.
    png_set_interlace_handling(png);

    float background[3] = {255.0f, 255.0f, 255.0f}; // B, G, R: white without a bKGD chunk
    png_color_16p bkgd = nullptr;
    if (png_get_bKGD(png, info, &bkgd) != 0 && bkgd != nullptr) {
        background[0] = static_cast<float>(bkgd->blue & 0xFF);
        background[1] = static_cast<float>(bkgd->green & 0xFF);
        background[2] = static_cast<float>(bkgd->red & 0xFF);
    }

    // Must follow the requests above, as it makes the info describe the transformed rows. The
    // check after it keeps png_read_image from writing rows longer than the width x 4 bytes the
    // buffer was measured for.
    png_read_update_info(png, info);
    const uint64_t rowBytes = static_cast<uint64_t>(decode->width) * 4u;
    if (png_get_rowbytes(png, info) != rowBytes || png_get_bit_depth(png, info) != 8 ||
        png_get_channels(png, info) != 4)
        png_error(png, "unexpected row layout after the transformations");

    // Kept in the state, not in a local, so that the array is still freed when a later error jumps
    // out.
    decode->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * decode->height));
    if (decode->rows == nullptr)
        png_error(png, "out of memory for the row pointers");
    uint8_t* const image = static_cast<uint8_t*>(pixels);
    // PNG stores the top row first; with height 3, file row 0 goes to offset 2 x rowBytes and row
    // 2 to offset 0.
    for (png_uint_32 r = 0; r < decode->height; ++r)
        decode->rows[r] = image + static_cast<uint64_t>(decode->height - 1 - r) * rowBytes;

    png_read_image(png, decode->rows);
    png_read_end(png, nullptr);

    const uint64_t count = static_cast<uint64_t>(decode->width) * decode->height;
    uint8_t* p = image;
    // Blends only the three colours; the alpha byte keeps its decoded value. Alpha 0 yields the
    // background, alpha 255 the pixel's own colour.
    for (uint64_t i = 0; i < count; ++i, p += 4) {
        const float a = static_cast<float>(p[3]) * (1.0f / 255.0f);
        p[0] = Blend(background[0], p[0], a);
        p[1] = Blend(background[1], p[1], a);
        p[2] = Blend(background[2], p[2], a);
    }
    return 0;
}

void ReleaseState(void** state)
{
    if (state == nullptr || *state == nullptr)
        return;
    // Also needed after a failed Decode. Nulling the caller's pointer makes a second call do
    // nothing.
    FreeState(static_cast<DecodeState*>(*state));
    *state = nullptr;
}

} // namespace PngLibWrapper
} // namespace ImageEncoding
} // namespace MORV
