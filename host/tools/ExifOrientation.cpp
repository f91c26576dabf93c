/*
 * Reads the orientation (1 to 8) from a JPEG's EXIF data and rearranges pixels to match one.
 * ExifOrientation hands the first EXIF segment to TiffOrientation and answers 1, meaning as
 * stored, when the value is missing or malformed. ShowOriented builds the picture to show, with
 * SwapsSides telling it whether width and height trade places.
 */
#include "host/tools/ExifOrientation.h"

#include <cstring>

#include "host/tools/JpegSegments.h"

namespace VexluneHostTool {

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTypeShort = 3;

// A TIFF structure inside an EXIF segment: values in its byte order, read
// only where they lie wholly inside it.
class TiffView {
public:
    TiffView(const uint8_t* data, size_t size, bool bigEndian) : mData(data), mSize(size), mBig(bigEndian) {}
    // Subtracting after the first test avoids the wrap that at + bytes could have with a huge
    // offset.
    bool Has(size_t at, size_t bytes) const { return at <= mSize && bytes <= mSize - at; }
    // Callers check the range first. The bytes 01 12 read as 0x0112 in big-endian order and as
    // 0x1201 in little-endian.
    uint32_t Read(size_t at, size_t bytes) const
    {
        uint32_t v = 0;
        for (size_t i = 0; i < bytes; ++i)
            v |= static_cast<uint32_t>(mData[at + (mBig ? bytes - 1 - i : i)]) << (8 * i);
        return v;
    }

private:
    const uint8_t* mData;
    size_t mSize;
    bool mBig;
};

// The Orientation of the first image directory of a TIFF structure; 1 when
// it is damaged or holds none.
int32_t TiffOrientation(const uint8_t* tiff, size_t size)
{
    // Eight bytes cover the byte-order mark, the number 42 and the directory offset, so the fixed
    // reads below need no Has.
    if (size < 8)
        return 1;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!little && !big)
        return 1;
    const TiffView t(tiff, size, big);
    if (t.Read(2, 2) != 42)
        return 1;
    const size_t directory = t.Read(4, 4);
    if (!t.Has(directory, 2))
        return 1;
    const size_t entries = t.Read(directory, 2);
    for (size_t k = 0; k < entries; ++k) {
        // An entry is 12 bytes: tag at 0, type at 2, count at 4, value at 8. With the directory at
        // 8, entries start at 10, 22 and so on. A count larger than the data ends at the Has test.
        const size_t entry = directory + 2 + 12 * k;
        if (!t.Has(entry, 12))
            return 1;
        if (t.Read(entry, 2) != kOrientationTag)
            continue;
        if (t.Read(entry + 2, 2) != kTypeShort || t.Read(entry + 4, 4) != 1)
            return 1;
        // A single short fills the first two of the four value bytes in either byte order. Reading
        // all four would turn a big-endian 6 into 0x60000.
        const uint32_t value = t.Read(entry + 8, 2);
        return value >= 1 && value <= 8 ? static_cast<int32_t>(value) : 1;
    }
    return 1;
}

} // namespace

int32_t ExifOrientation(const uint8_t* bytes, size_t size)
{
    int32_t orientation = 1;
    VisitJpegSegments(bytes, size, [&](uint8_t marker, const uint8_t* content, size_t length) {
        // The length test keeps memcmp inside the segment; other 0xE1 segments are passed over.
        if (marker != 0xE1 || length < 6 || std::memcmp(content, "Exif\0\0", 6) != 0)
            return false;
        orientation = TiffOrientation(content + 6, length - 6);
        return true; // the first EXIF segment only
    });
    return orientation;
}

bool SwapsSides(int32_t orientation)
{
    return orientation >= 5 && orientation <= 8;
}

// The two pictures must be distinct objects, since stored is read while shown is being written.
bool ShowOriented(const MORV::ImageBGRA32& stored, int32_t orientation, MORV::ImageBGRA32& shown)
{
    const int32_t W = stored.GetWidth();
    const int32_t H = stored.GetHeight();
    const bool swap = SwapsSides(orientation);
    const int32_t shownW = swap ? H : W;
    const int32_t shownH = swap ? W : H;
    shown.SetBottomUp(false);
    if (!shown.Resize(shownW, shownH))
        return false;
    // The stored pixel (picture rows from the top) that shows at (x, y).
    auto source = [&](int32_t x, int32_t y, int32_t& sx, int32_t& sy) {
        // Orientation 6 shows a stored 4 x 3 picture as 3 x 4: (0, 0) takes stored (0, 2), the
        // bottom left corner, which is a quarter turn clockwise. Values outside 2 to 8 copy
        // straight.
        switch (orientation) {
        case 2: sx = W - 1 - x; sy = y; break;
        case 3: sx = W - 1 - x; sy = H - 1 - y; break;
        case 4: sx = x; sy = H - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = H - 1 - x; break;
        case 7: sx = W - 1 - y; sy = H - 1 - x; break;
        case 8: sx = W - 1 - y; sy = x; break;
        default: sx = x; sy = y; break;
        }
    };
    for (int32_t y = 0; y < shownH; ++y) {
        uint32_t* out = reinterpret_cast<uint32_t*>(shown.GetRow(y));
        for (int32_t x = 0; x < shownW; ++x) {
            int32_t sx = 0;
            int32_t sy = 0;
            source(x, y, sx, sy);
            // sy counts from the top, so a bottom-up picture needs the row mirrored: with H = 3,
            // sy 0 reads row 2.
            const uint8_t* in = stored.GetRow(stored.IsBottomUp() ? H - 1 - sy : sy) + 4 * static_cast<size_t>(sx);
            std::memcpy(&out[x], in, 4);
        }
    }
    return true;
}

} // namespace VexluneHostTool
