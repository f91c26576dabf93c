#include "MORVPlugin/Vexlune/source/FaceMerging.h"

#include <algorithm>
#include <cstdint>

namespace VexluneUtils {

namespace {

int64_t Area(const FaceRecord& r)
{
    return static_cast<int64_t>(r.width) * static_cast<int64_t>(r.height);
}

// True when the intersection of the two boxes is not empty and covers more
// than a quarter of the smaller one.
bool Overlaps(const FaceRecord& a, const FaceRecord& b)
{
    const int64_t left = std::max<int64_t>(a.x, b.x);
    const int64_t top = std::max<int64_t>(a.y, b.y);
    const int64_t right = std::min<int64_t>(static_cast<int64_t>(a.x) + a.width, static_cast<int64_t>(b.x) + b.width);
    const int64_t bottom =
        std::min<int64_t>(static_cast<int64_t>(a.y) + a.height, static_cast<int64_t>(b.y) + b.height);
    if (right <= left || bottom <= top)
        return false;
    const int64_t smaller = std::min(Area(a), Area(b));
    if (smaller <= 0)
        return false;
    return static_cast<float>((right - left) * (bottom - top)) / static_cast<float>(smaller) > 0.25f;
}

} // namespace

bool MergeRotatedFaces(const FaceRecordArray& faces, int32_t keepImageId, int32_t width, int32_t height,
                       FaceRecordArray& out)
{
    for (const FaceRecord& face : faces) {
        if (face.imageIndex == keepImageId) {
            out.push_back(face);
            continue;
        }
        const int64_t area0 = Area(face);
        if (face.x > width || face.y > height)
            continue;
        int64_t x = face.x;
        int64_t y = face.y;
        int64_t w = face.width;
        int64_t h = face.height;
        if (x < 0) {
            w += x;
            x = 0;
        }
        if (y < 0) {
            h += y;
            y = 0;
        }
        if (x + w > width)
            w = width - x;
        if (y + h > height)
            h = height - y;
        // A face without area, before or after clipping, has nothing inside.
        if (area0 <= 0 || w <= 0 || h <= 0)
            continue;
        if (static_cast<float>(w * h) / static_cast<float>(area0) < 0.5f)
            continue;
        FaceRecord clipped = face;
        clipped.x = static_cast<int32_t>(x);
        clipped.y = static_cast<int32_t>(y);
        clipped.width = static_cast<int32_t>(w);
        clipped.height = static_cast<int32_t>(h);

        FaceRecord* match = nullptr;
        for (FaceRecord& s : out) {
            if (Overlaps(s, clipped)) {
                match = &s;
                break;
            }
        }
        if (match == nullptr)
            out.push_back(clipped);
        else if (clipped.confidence > match->confidence)
            *match = clipped;
    }
    return !out.empty();
}

} // namespace VexluneUtils
