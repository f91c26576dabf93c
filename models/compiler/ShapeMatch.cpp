/*
 * Decides whether an upright rectangle feature equals one of five split shapes, up to sign.
 * matchHaarFeature takes the bounding box of the feature's rectangles, sums them into a weight per
 * pixel and compares that map with each shape's map over the same box. Only the summed weights
 * count, so it does not matter how the rectangles overlap. When no shape fits, unexpressibleKind
 * words the error.
 */
#include "models/compiler/ShapeMatch.h"

#include <algorithm>
#include <cmath>

#include "models/compiler/ModelCompileError.h"

namespace VexluneModels {

using DetectionUtils::IntRect;

namespace {

// Weight map of rectangles over the box, row by row.
std::vector<double> weightMap(const std::vector<HaarRect>& rects, const IntRect& box)
{
    const int w = box.x1 - box.x0;
    const int h = box.y1 - box.y0;
    // Each rectangle must lie inside box, as the index below is not checked. Overlaps add up:
    // weight -1 over six columns and 3 over the middle two give -1 -1 2 2 -1 -1.
    std::vector<double> m(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0);
    for (const HaarRect& r : rects)
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x)
                m[static_cast<size_t>(y - box.y0) * w + (x - box.x0)] += r.weight;
    return m;
}

// Both maps must cover the same box, because only a's size is looked at. The tolerance absorbs
// rounding in the summed weights.
bool equalMaps(const std::vector<double>& a, const std::vector<double>& b, int sign)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (std::fabs(a[i] - sign * b[i]) > 1e-9)
            return false;
    return true;
}

// Names OpenCV's own feature kinds that have no shape here, for the error.
std::string unexpressibleKind(const HaarFeature& f)
{
    if (f.rects.size() == 2) {
        const HaarRect& outer = f.rects[0];
        const HaarRect& inner = f.rects[1];
        bool centred = inner.x > outer.x && inner.y > outer.y &&
                       inner.x + inner.width < outer.x + outer.width &&
                       inner.y + inner.height < outer.y + outer.height;
        if (centred)
            return "a centre-surround feature";
        // Multiplying out avoids rounded quarters: outer x 0, width 8 and inner x 2, width 4 pass,
        // leaving strips of 2, 4 and 2.
        bool xBars = inner.y == outer.y && inner.height == outer.height &&
                     inner.width * 2 == outer.width && inner.x * 4 == outer.x * 4 + outer.width;
        bool yBars = inner.x == outer.x && inner.width == outer.width &&
                     inner.height * 2 == outer.height && inner.y * 4 == outer.y * 4 + outer.height;
        if (xBars || yBars)
            return "a 1:2:1 bar feature";
    }
    return "rectangles that form none of the five shapes";
}

} // namespace

// Integer division can leave columns or rows that no rectangle covers: w = 5 in halves uses
// columns 0-1 and 3-4, w = 7 in thirds uses 0-1, 2-3 and 5-6.
std::vector<HaarRect> shapeRectangles(int shape, const IntRect& b)
{
    const int x0 = b.x0, y0 = b.y0, w = b.x1 - b.x0, h = b.y1 - b.y0;
    switch (shape) {
    case kTwoSideBySide:
        return {{x0, y0, w / 2, h, 1.0}, {x0 + (w + 1) / 2, y0, w / 2, h, -1.0}};
    case kTwoStacked:
        return {{x0, y0, w, h / 2, 1.0}, {x0, y0 + (h + 1) / 2, w, h / 2, -1.0}};
    case kThreeSideBySide:
        return {{x0, y0, w / 3, h, 1.0},
                {x0 + (w + 1) / 3, y0, w / 3, h, -2.0},
                {x0 + (2 * w + 2) / 3, y0, w / 3, h, 1.0}};
    case kFourQuadrants:
        return {{x0, y0, w / 2, h / 2, 1.0},
                {x0 + (w + 1) / 2, y0, w / 2, h / 2, -1.0},
                {x0, y0 + (h + 1) / 2, w / 2, h / 2, -1.0},
                {x0 + (w + 1) / 2, y0 + (h + 1) / 2, w / 2, h / 2, 1.0}};
    case kThreeStacked:
        return {{x0, y0, w, h / 3, 1.0},
                {x0, y0 + (h + 1) / 3, w, h / 3, -2.0},
                {x0, y0 + (2 * h + 2) / 3, w, h / 3, 1.0}};
    default:
        throw ModelCompileError("unknown shape " + std::to_string(shape));
    }
}

// Equals the sum of each rectangle's area times the size of its weight, hence 4 for 1, -2, 1 over
// thirds. It is 0 when the box is too small to split, as for w = 2 in thirds.
int shapeAreaFactor(int shape, const IntRect& b)
{
    const int w = b.x1 - b.x0, h = b.y1 - b.y0;
    switch (shape) {
    case kTwoSideBySide: return 2 * (w / 2) * h;
    case kTwoStacked: return 2 * w * (h / 2);
    case kThreeSideBySide: return 4 * (w / 3) * h;
    case kFourQuadrants: return 4 * (w / 2) * (h / 2);
    case kThreeStacked: return 4 * w * (h / 3);
    default: throw ModelCompileError("unknown shape " + std::to_string(shape));
    }
}

ShapeMatch matchHaarFeature(const HaarFeature& feature)
{
    if (feature.tilted)
        throw ModelCompileError("a tilted feature is not expressible");
    if (feature.rects.empty())
        throw ModelCompileError("a feature without rectangles is not expressible");
    IntRect box{feature.rects[0].x, feature.rects[0].y, feature.rects[0].x, feature.rects[0].y};
    for (const HaarRect& r : feature.rects) {
        box.x0 = std::min(box.x0, r.x);
        box.y0 = std::min(box.y0, r.y);
        box.x1 = std::max(box.x1, r.x + r.width);
        box.y1 = std::max(box.y1, r.y + r.height);
    }
    const std::vector<double> theirs = weightMap(feature.rects, box);
    for (int shape = 0; shape < kShapeCount; ++shape) {
        // A shape with factor 0 has an all-zero map, which would match a feature whose weights
        // cancel out.
        if (shapeAreaFactor(shape, box) == 0)
            continue;
        const std::vector<double> ours = weightMap(shapeRectangles(shape, box), box);
        // A row of -1 -1 2 2 -1 -1 matches kThreeSideBySide with sign -1, since that shape gives 1
        // 1 -2 -2 1 1.
        for (int sign : {1, -1})
            if (equalMaps(theirs, ours, sign))
                return ShapeMatch{shape, box, sign};
    }
    throw ModelCompileError(unexpressibleKind(feature) + " is not expressible");
}

} // namespace VexluneModels
