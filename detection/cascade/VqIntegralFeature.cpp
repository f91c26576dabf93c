/*
 * Turns a weighted-rectangle description into a grid of integral-image corners, and derives from
 * that grid its mirror image, its type id and flat offsets for an image stride. compile collects
 * signed corners in a CornerMap, where corners shared by rectangles merge, then sorts them and
 * cuts them into rows of equal length. The pattern index stored per row ties the rest together:
 * mirror replaces it, typeId packs it and appendOffsets takes the number of corners from it.
 */
#include "detection/cascade/VqIntegralFeature.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cmath>
#include <utility>

#include "detection/base/DebugStop.h"
#include "detection/base/EngineMath.h"
#include "detection/cascade/CornerPatterns.h"
#include "detection/cascade/FeatureKernels.h"

namespace DetectionUtils {

namespace {

constexpr int kMaxCorners = 16;
constexpr double kMaxCornerCoordinate = 65535.0;
constexpr double kCornerWeightEpsilon = static_cast<double>(1e-6f);

// Corner weights keyed by (y, x), the coordinates held as unsigned 16-bit
// values: the corners of at most four rectangles, so a short list searched
// in full is quicker than a tree, and sorted by key when complete.
struct Corner {
    uint16_t y, x;
    double weight;
};

struct CornerMap {
    Corner corners[kMaxCorners];
    int32_t count = 0;
};

// Adds v at (x, y); a corner whose weight cancels to nothing goes.
void addCorner(CornerMap& map, int32_t x, int32_t y, double v)
{
    if (std::fabs(v) < kCornerWeightEpsilon)
        return;
    const uint16_t ky = static_cast<uint16_t>(y);
    const uint16_t kx = static_cast<uint16_t>(x);
    for (int32_t i = 0; i < map.count; ++i) {
        Corner& c = map.corners[i];
        if (c.y != ky || c.x != kx)
            continue;
        c.weight += v;
        if (std::fabs(c.weight) < kCornerWeightEpsilon) {
            // The tail moves down one place, so entries 0 to count - 1 stay free of gaps; what
            // lies beyond count is stale.
            std::copy(map.corners + i + 1, map.corners + map.count, map.corners + i);
            --map.count;
        }
        return;
    }
    if (map.count < kMaxCorners) // four rectangles add 16 corners at the most
        map.corners[map.count++] = Corner{ky, kx, v};
}

// A rectangle's pixel sum is its top-left plus bottom-right integral minus the other two corners,
// hence the signs. Empty rectangles add nothing, so a feature too small for its shape ends without
// corners.
void addRect(CornerMap& map, int32_t ax, int32_t ay, int32_t w, int32_t h, double v)
{
    if (w == 0 || h == 0 || std::fabs(v) < DBL_EPSILON)
        return;
    const int32_t bx = ax + w;
    const int32_t by = ay + h;
    addCorner(map, ax, ay, v);
    addCorner(map, bx, by, v);
    addCorner(map, ax, by, -v);
    addCorner(map, bx, ay, -v);
}

} // namespace

void VqIntegralFeature::compile(float a, float thr, const IntRect& bounds, int32_t shape,
                                int32_t parity, const CScale& scale, const IntPoint& winSize)
{
    *this = VqIntegralFeature();
    alpha = a;
    // Parity multiplies both the threshold and the rectangle weights, so with -1 the feature fires
    // where the unsigned sum lies below its limit.
    threshold = static_cast<float>(parity) * thr;

    if (bounds.x0 < 0 || bounds.y0 < 0 || bounds.x1 > winSize.x || bounds.y1 > winSize.y)
        debugStop();
    // Corners are held as 16-bit coordinates: a rectangle whose scaled
    // corners lie beyond them is no feature of any window, and its integer
    // arithmetic below could overflow. It stays without corners, which the
    // model's checks refuse.
    const double s = scale.value();
    for (const int32_t v : {bounds.x0, bounds.y0, bounds.x1, bounds.y1}) {
        if (!(std::fabs(static_cast<double>(v) * s) <= kMaxCornerCoordinate)) {
            debugStop();
            return;
        }
    }

    const IntRect r = scale.scaleRect(bounds);
    const int32_t x0s = r.x0, y0s = r.y0;
    const int32_t w = r.x1 - r.x0, h = r.y1 - r.y0;
    const double p = parity;

    CornerMap map;
    int64_t area = 0;
    switch (shape) {
    // An odd middle column belongs to neither half, which keeps both areas equal. With x0s = 0 and
    // parity 1, w = 4 merges the top row to 1, -2, 1 at columns 0, 2, 4; w = 5 gives 1, -1, -1, 1
    // at 0, 2, 3, 5.
    case 0:
        addRect(map, x0s, y0s, w / 2, h, p);
        addRect(map, x0s + (w + 1) / 2, y0s, w / 2, h, -p);
        area = 2 * int64_t(w / 2) * h;
        break;
    case 1:
        addRect(map, x0s, y0s, w, h / 2, p);
        addRect(map, x0s, y0s + (h + 1) / 2, w, h / 2, -p);
        area = 2 * int64_t(w) * (h / 2);
        break;
    // The middle third counts double to balance the outer two, hence the factor 4 in the area. For
    // w = 8 the thirds start at 0, 3 and 6 and are 2 wide, so the columns are 0, 2, 3, 5, 6, 8,
    // the most a row may have.
    case 2:
        addRect(map, x0s, y0s, w / 3, h, p);
        addRect(map, x0s + (w + 1) / 3, y0s, w / 3, h, -2 * p);
        addRect(map, x0s + (2 * w + 2) / 3, y0s, w / 3, h, p);
        area = 4 * int64_t(w / 3) * h;
        break;
    // Diagonal quarters share a sign. With w and h both even the corners merge to a 3 by 3 grid;
    // with both odd and above 1 none coincide and all 16 entries are used.
    case 3:
        addRect(map, x0s, y0s, w / 2, h / 2, p);
        addRect(map, x0s + (w + 1) / 2, y0s, w / 2, h / 2, -p);
        addRect(map, x0s, y0s + (h + 1) / 2, w / 2, h / 2, -p);
        addRect(map, x0s + (w + 1) / 2, y0s + (h + 1) / 2, w / 2, h / 2, p);
        area = 4 * int64_t(w / 2) * (h / 2);
        break;
    case 4:
        addRect(map, x0s, y0s, w, h / 3, p);
        addRect(map, x0s, y0s + (h + 1) / 3, w, h / 3, -2 * p);
        addRect(map, x0s, y0s + (2 * h + 2) / 3, w, h / 3, p);
        area = 4 * int64_t(w) * (h / 3);
        break;
    default:
        debugStop();
        return;
    }
    // The corner sum is a weighted total over pixels, not a mean, so the threshold is scaled by
    // the pixel count times the absolute weights.
    threshold *= static_cast<float>(area);

    const int32_t count = map.count;
    if (count == 0 || count > kMaxCorners) {
        debugStop();
        return;
    }
    std::sort(map.corners, map.corners + count,
              [](const Corner& a, const Corner& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });

    int32_t xs[kMaxCorners], ys[kMaxCorners], weights[kMaxCorners];
    int32_t k = 0;
    for (const Corner& corner : map.corners) {
        if (k == count)
            break;
        ys[k] = corner.y;
        xs[k] = corner.x;
        const double v = corner.weight;
        const int32_t iv = roundHalfAway(v);
        if (std::fabs(v - iv) > DBL_EPSILON)
            debugStop();
        weights[k] = iv;
        ++k;
    }

    // After sorting, the run of equal y at the front gives the column count. Column positions are
    // read from that first row alone, so the other rows must repeat them.
    int32_t c = 1;
    while (c < count && ys[c] == ys[0])
        ++c;
    const int32_t rws = count / c;
    if (c < 2 || c > 6 || rws < 2 || rws > 6 || rws * c != count) {
        debugStop();
        return;
    }
    rows = rws;
    cols = c;
    x0 = xs[0];
    for (int32_t i = 1; i < c; ++i)
        colOffsets[i - 1] = xs[i] - x0;
    for (int32_t row = 0; row < rws; ++row) {
        rowY[row] = ys[row * c];
        rowPattern[row] = findRowPattern(&weights[row * c], c);
        if (rowPattern[row] < 0)
            debugStop();
    }
}

void VqIntegralFeature::mirror(int32_t windowWidth)
{
    if (cols < 2 || cols > 6 || rows < 0 || rows > 6) {
        debugStop();
        return;
    }
    // In 64 bits: a stored record may hold any words. A record whose mirror
    // leaves the 32-bit range stays as it is (it lies far outside the
    // window, which the model's checks refuse).
    const int64_t last = colOffsets[cols - 2];
    // Corners lie on pixel edges, so x maps to windowWidth - x and the last column becomes the
    // first. In a window 20 wide, x0 = 3 with offsets 2, 4, 5, 7 becomes x0 = 10 with offsets 2,
    // 3, 5, 7.
    const int64_t newX0 = int64_t(windowWidth) - (int64_t(x0) + last);
    // Column xs relative to x0: 0, colOffsets[0], ..., last. Mirrored, the
    // gaps run the other way round: offset k becomes last - X[cols - 2 - k].
    int64_t xsRel[6] = {0};
    for (int32_t i = 1; i < cols; ++i)
        xsRel[i] = colOffsets[i - 1];
    int64_t mirrored[6] = {0};
    bool fits = newX0 >= INT32_MIN && newX0 <= INT32_MAX;
    for (int32_t k = 0; k < cols - 1; ++k) {
        mirrored[k] = last - xsRel[cols - 2 - k];
        fits = fits && mirrored[k] >= INT32_MIN && mirrored[k] <= INT32_MAX;
    }
    if (!fits) {
        debugStop();
        return;
    }
    if (newX0 < 0)
        debugStop();
    for (int32_t k = 0; k < cols - 1; ++k)
        colOffsets[k] = static_cast<int32_t>(mirrored[k]);
    x0 = static_cast<int32_t>(newX0);

    for (int32_t r = 0; r < rows; ++r) {
        const int32_t p = rowPattern[r];
        if (p < 0 || p >= kCornerPatternCount) {
            debugStop();
            continue;
        }
        const CornerPattern& pat = kCornerPatternTable[p];
        int32_t reversed[kMaxCornersPerRow];
        // Reversal alone would swap the plus and minus edges of each rectangle, so the signs flip
        // too: 1, -3, 2, 1, -1 becomes 1, -1, -2, 3, -1.
        for (int32_t i = 0; i < pat.count; ++i)
            reversed[i] = -pat.coeffs[pat.count - 1 - i];
        rowPattern[r] = findRowPattern(reversed, pat.count);
        if (rowPattern[r] < 0)
            debugStop();
    }
}

int32_t VqIntegralFeature::typeId() const
{
    uint32_t code = 0;
    const int32_t n = rows < 0 ? 0 : (rows > 6 ? 6 : rows);
    // Each row takes five bits holding its index plus one, so an absent row reads as 0: indices 2
    // and 3 give 3 + 4 * 32 = 131.
    for (int32_t r = 0; r < n; ++r)
        code |= static_cast<uint32_t>(rowPattern[r] + 1) << (5 * r);
    const int32_t t = featureTypeOfRowCode(static_cast<int32_t>(code));
    if (t < 0)
        throw "unrecognized feature id";
    return t;
}

int32_t VqIntegralFeature::appendOffsets(int32_t stride, std::vector<int32_t>& offsets, int32_t position) const
{
    const int32_t n = rows < 0 ? 0 : (rows > 6 ? 6 : rows);
    for (int32_t r = 0; r < n; ++r) {
        const int32_t p = rowPattern[r];
        if (p < 0 || p >= kCornerPatternCount)
            throw "unrecognized feature id";
        const int32_t corners = kCornerPatternTable[p].count;
        // The vector only grows, so a reused buffer may keep an old tail; the returned position
        // marks where the written part ends.
        if (offsets.size() < static_cast<size_t>(position) + corners)
            offsets.resize(static_cast<size_t>(position) + corners);
        // With stride 100, x0 = 3, a row y of 2 and offsets 2, 4, a three-corner row becomes 203,
        // 205, 207.
        const int32_t base = wrapAdd(wrapMul(rowY[r], stride), x0);
        offsets[position++] = base;
        for (int32_t k = 0; k + 1 < corners; ++k)
            offsets[position++] = wrapAdd(base, colOffsets[k]);
    }
    return position;
}

} // namespace DetectionUtils
