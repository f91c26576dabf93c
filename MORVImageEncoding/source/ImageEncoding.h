#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVFoundation/public/UTF8String.h"
#include "MORVImageEncoding/source/CodecRegistry.h"
#include "MORVImageEncoding/source/DecodeLimits.h"
#include "MORVImageEncoding/source/ImageDecoder.h"
#include "MORVImageEncoding/source/ImageEncoder.h"

// Encoded BMP, JPEG and PNG images to bottom-up BGRA images, and BGRA images to BMP or JPEG
// files. Results are MORV::MorvError codes: 0 success; 1 image sizing or a codec's own
// failure; 2 bad arguments; 3 output file not opened or not written; 8 reading or decoding a
// compressed image failed; 13 output buffer too small; 19 no coder for the format; 21 format
// not recognised.
namespace MORV {
namespace ImageEncoding {

// Format indices; the names of GetImageFormatName are the registry keys.
enum ImageFormat : int32_t {
    kImageFormatUnknown = 0,
    kImageFormatJPG = 1,
    kImageFormatPNG = 2,
    kImageFormatBMP = 3
};

// "unknown", "jpg", "png", "bmp"; null for any other index.
const char* GetImageFormatName(int32_t format);

// The limit on the size of encoded data handed to Decode: 2^30 bytes.
constexpr int32_t kMaxEncodedDataSize = 1073741824;

// The process-wide registries, made on first use.
CodecRegistry<ImageDecoder>& GetDecoderRegistry();
CodecRegistry<ImageEncoder>& GetEncoderRegistry();

// Register under the format's name: 0, or 2 (no name for the index, or already registered).
int32_t RegisterDecoder(int32_t format, const std::shared_ptr<ImageDecoder>& decoder);
int32_t RegisterEncoder(int32_t format, const std::shared_ptr<ImageEncoder>& encoder);

// Registers the BMP decoder and encoder, the JPEG decoder and encoder and the PNG decoder, in
// this order; true when every registration succeeded. Runs at load; a later call registers
// nothing and answers true.
bool RegisterCodecs();

// The format of the first decoder in registration order that accepts the data; 0 for null
// data, a size of 0 or less, or when none does.
int32_t DetectFormat(const void* data, int32_t size);

// Decodes with the decoder of the format (0: detect it). 21 when detection finds nothing, 19
// without a decoder, 2 for null data or a size outside 1 to 2^30, else the decoder's answer.
int32_t Decode(ImageBGRA32& image, const void* data, int32_t size, int32_t format, UTF8String* error);

// Encodes the image with the encoder of the format into bytes. 2 for format 0, 19 without an
// encoder, the encoder's failure code, 3 when the encoder reports an impossible size, else 0.
int32_t EncodeToBytes(const ImageBGRA32& image, int32_t format, std::vector<uint8_t>& bytes);

// Encodes the image with the encoder of the format and writes it to the file at path (UTF-8),
// replacing an existing file. 2 for format 0, 19 without an encoder, the encoder's failure
// code, 3 when the file cannot be opened or written, else 0.
int32_t Encode(const ImageBGRA32& image, const char* path, int32_t format);

} // namespace ImageEncoding
} // namespace MORV
