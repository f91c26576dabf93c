#include "MORVImageEncoding/source/encodings/bmp/BmpDecoder.h"

#include "MORVImageEncoding/source/DecodeLimits.h"
#include "MORVImageEncoding/source/EncodingLog.h"
#include "MORVImageEncoding/source/encodings/bmp/BmpFormat.h"

#include <cstring>
#include <istream>
#include <streambuf>

namespace MORV {
namespace ImageEncoding {

namespace {

const int kNegativeHeightLine = 92;
// The pixel bytes a file may lack (a file cut short by a few rows still decodes, its missing
// pixels zero); a header that claims more than its bytes hold plus this is refused, so a small
// file cannot make a large image.
const int64_t kMissingPixelBytesAllowed = 65536;

// A stream buffer whose get and put areas both cover one memory block; reading consumes bytes
// from the start and stops at the block's end.
class MemoryBuffer : public std::streambuf {
public:
    MemoryBuffer(const void* data, int32_t size)
    {
        char* begin = const_cast<char*>(static_cast<const char*>(data));
        char* end = begin + (size > 0 ? size : 0);
        setg(begin, begin, end);
        setp(begin, end);
    }
};

} // namespace

bool BmpDecoder::CanDecode(const void* data, int32_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return data != nullptr && size >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

int32_t BmpDecoder::Decode(const void* data, int32_t size, ImageBGRA32& image, UTF8String* error)
{
    if (error != nullptr)
        error->Clear();
    if (data == nullptr || size < BmpFormat::kHeaderSize)
        return 1;
    MemoryBuffer memory(data, size);
    std::istream in(&memory);
    uint8_t header[BmpFormat::kHeaderSize];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header))
        return 1;

    const uint32_t fileSize = BmpFormat::ReadU32(header + 2);
    const int32_t width = static_cast<int32_t>(BmpFormat::ReadU32(header + 18));
    const int32_t height = static_cast<int32_t>(BmpFormat::ReadU32(header + 22));
    const uint16_t planes = BmpFormat::ReadU16(header + 26);
    const uint16_t bitCount = BmpFormat::ReadU16(header + 28);
    const uint32_t compression = BmpFormat::ReadU32(header + 30);
    if (header[0] != 'B' || header[1] != 'M' || (bitCount != 32 && bitCount != 24) || planes != 1 ||
        compression != 0)
        return 1;
    if (height < 0) {
        LogEncodingMessage(2, 4, "%s", "negative image height encountered. fix me", "BmpDecoder.cpp",
                           kNegativeHeightLine);
        return 1;
    }
    // Sizes from the header are not trusted: empty or negative widths, empty heights and
    // images beyond the decoders' limit are refused.
    if (width <= 0 || height == 0 || !WithinDecodedPixelLimit(static_cast<uint64_t>(width), static_cast<uint64_t>(height)))
        return 1;
    const int64_t bytesPerPixel = bitCount / 8;
    const int64_t pixelBytes = static_cast<int64_t>(width) * height * bytesPerPixel;
    if (static_cast<int64_t>(fileSize) < pixelBytes + BmpFormat::kHeaderSize)
        return 1;
    if (pixelBytes > static_cast<int64_t>(size) - BmpFormat::kHeaderSize + kMissingPixelBytesAllowed)
        return 1;
    if (!image.Resize(width, height))
        return 1;
    const uint32_t slack = static_cast<uint32_t>(fileSize - BmpFormat::kHeaderSize - pixelBytes);
    // Non-negative: adding a half and truncating rounds to nearest.
    const int64_t padding = static_cast<int64_t>(static_cast<double>(slack) / height + 0.5); // NOLINT(bugprone-incorrect-roundings)
    if (padding < 0 || padding > 3)
        return 1;

    // Pixels that the data does not deliver are zero.
    std::memset(image.GetPixels(), 0, static_cast<size_t>(image.GetByteCount()));
    const std::streamsize rowBytes = static_cast<std::streamsize>(width) * 4;
    for (int32_t y = 0; y < height && in; ++y) {
        char* row = reinterpret_cast<char*>(image.GetRow(y));
        if (bitCount == 32) {
            if (!in.read(row, rowBytes)) {
                const std::streamsize whole = in.gcount() / 4 * 4; // a pixel cut short is not delivered
                std::memset(row + whole, 0, static_cast<size_t>(rowBytes - whole));
            }
        } else {
            for (int32_t x = 0; x < width; ++x, row += 4) {
                if (!in.read(row, 3)) {
                    std::memset(row, 0, 3); // a pixel cut short is not delivered
                    break;
                }
                row[3] = static_cast<char>(255);
            }
        }
        in.ignore(static_cast<std::streamsize>(padding));
    }
    image.SetBottomUp(true);
    return 0;
}

} // namespace ImageEncoding
} // namespace MORV
