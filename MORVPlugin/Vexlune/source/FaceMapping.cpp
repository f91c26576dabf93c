#include "MORVPlugin/Vexlune/source/FaceMapping.h"

#include <algorithm>
#include <cstdint>

#include "MORVFoundation/private/Debug.h"
#include "MORVPlugin/api/source/Module.h"
#include "detection/base/EngineMath.h"

namespace VexluneUtils {

namespace {

struct MappedPoint {
    int64_t x;
    int64_t y;
};

// Through the matrix, each coordinate truncated toward zero.
MappedPoint Map(const DetectionUtils::AffineMatrix& m, int64_t x, int64_t y)
{
    const double dx = static_cast<double>(x);
    const double dy = static_cast<double>(y);
    return MappedPoint{DetectionUtils::truncToInt32(m.a * dx + m.c * dy + m.e),
                       DetectionUtils::truncToInt32(m.b * dx + m.d * dy + m.f)};
}

MappedPoint Midpoint(const MappedPoint& p, const MappedPoint& q)
{
    return MappedPoint{(p.x + q.x) >> 1, (p.y + q.y) >> 1};
}

int32_t ToInt32(int64_t v)
{
    return static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(v, INT32_MAX), INT32_MIN));
}

FaceRecord MapRotatedFace(const FaceRecord& r, const DetectionUtils::AffineMatrix& m)
{
    const int64_t x0 = r.x;
    const int64_t y0 = r.y;
    const int64_t x1 = x0 + r.width;
    const int64_t y1 = y0 + r.height;
    const MappedPoint corners[4] = {Map(m, x0, y0), Map(m, x1, y1), Map(m, x0, y1), Map(m, x1, y0)};
    const MappedPoint& c1 = corners[0];
    const MappedPoint& c2 = corners[1];
    const MappedPoint& c3 = corners[2];
    const MappedPoint& c4 = corners[3];
    const MappedPoint mids[4] = {Midpoint(c1, c4), Midpoint(c2, c4), Midpoint(c1, c3), Midpoint(c2, c3)};
    auto minX = [](const MappedPoint* p) { return std::min({p[0].x, p[1].x, p[2].x, p[3].x}); };
    auto minY = [](const MappedPoint* p) { return std::min({p[0].y, p[1].y, p[2].y, p[3].y}); };
    auto maxX = [](const MappedPoint* p) { return std::max({p[0].x, p[1].x, p[2].x, p[3].x}); };
    auto maxY = [](const MappedPoint* p) { return std::max({p[0].y, p[1].y, p[2].y, p[3].y}); };
    const int64_t left = (minX(corners) + minX(mids)) >> 1;
    const int64_t top = (minY(corners) + minY(mids)) >> 1;
    const int64_t right = (maxX(corners) + maxX(mids)) >> 1;
    const int64_t bottom = (maxY(corners) + maxY(mids)) >> 1;
    FaceRecord out = r;
    out.x = ToInt32(left);
    out.y = ToInt32(top);
    out.width = ToInt32(right - left);
    out.height = ToInt32(bottom - top);
    return out;
}

FaceRecord MapKeptFace(const FaceRecord& r, const DetectionUtils::AffineMatrix& m)
{
    const MappedPoint p = Map(m, r.x, r.y);
    const MappedPoint q = Map(m, static_cast<int64_t>(r.x) + r.width, static_cast<int64_t>(r.y) + r.height);
    FaceRecord out = r;
    out.x = ToInt32(p.x);
    out.y = ToInt32(p.y);
    out.width = ToInt32(q.x - p.x);
    out.height = ToInt32(q.y - p.y);
    return out;
}

} // namespace

bool MapFacesToInputImage(const FaceRecordArray& faces, const MatrixTable& matrices, int32_t keepImageId,
                          FaceRecordArray& out)
{
    for (const FaceRecord& r : faces) {
        const MatrixTable::const_iterator m = matrices.find(r.imageIndex);
        if (r.imageIndex != keepImageId) {
            if (m == matrices.end()) {
                MORV_LOG_ERROR(MORV::kModuleLogName, "Inverse Matrix could not be found.");
                continue;
            }
            out.push_back(MapRotatedFace(r, m->second));
        } else {
            if (m == matrices.end()) {
                MORV_LOG_ERROR(MORV::kModuleLogName, "Inverse Matrix for translation could not be found.");
                continue;
            }
            out.push_back(MapKeptFace(r, m->second));
        }
    }
    return true;
}

} // namespace VexluneUtils
