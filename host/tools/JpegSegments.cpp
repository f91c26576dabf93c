#include "host/tools/JpegSegments.h"

namespace VexluneHostTool {

bool VisitJpegSegments(const uint8_t* b, size_t size, const JpegSegmentVisit& visit)
{
    if (size < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return false;
    size_t at = 2;
    while (at + 4 <= size && b[at] == 0xFF) {
        const uint8_t marker = b[at + 1];
        if (marker == 0xFF) { // a fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // no length
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) // the image data, or the end
            break;
        const size_t length = (static_cast<size_t>(b[at + 2]) << 8) | b[at + 3]; // counts itself
        if (length < 2 || length > size - at - 2)
            break;
        if (visit(marker, b + at + 4, length - 2))
            break;
        at += 2 + length;
    }
    return true;
}

} // namespace VexluneHostTool
