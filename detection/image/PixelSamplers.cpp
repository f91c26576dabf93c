/*
 * Supplies bicubic weights, read through a table built once and shared by later lookups, plus the
 * rectangle intersection and centre helpers.
 */
#include "detection/image/PixelSamplers.h"

#include "detection/image/bicubic_cache.h"

namespace DetectionUtils {

// Sums cubes that switch on at successive knots, for x from -2 to 2. At x = 0, t is 2, r goes from
// 8 to 4, and the result is 4/6.
double bicubicKernel(double x)
{
    double t = x + 2.0;
    double r = t * t * t;
    const double t1 = t - 1.0;
    if (t1 <= 0)
        return r * 0.16666666666666666;
    r = r - t1 * 4.0 * t1 * t1;
    const double t2 = t1 - 1.0;
    if (t2 <= 0)
        return r * 0.16666666666666666;
    r = t2 * 6.0 * t2 * t2 + r;
    const double t3 = t2 - 1.0;
    if (t3 <= 0)
        return r * 0.16666666666666666;
    r = r - t3 * 4.0 * t3 * t3;
    return r * 0.16666666666666666;
}

namespace {

// Built on first use and never destroyed: samplers may run until the very
// end of the process.
BicubicTable makeBicubicTable()
{
    const auto* cache = new boost::gil::bicubic_cache<1000>;
    BicubicTable table;
    table.values = cache->values;
    table.count = 1000;
    table.start = cache->start;
    table.scale = cache->scale;
    return table;
}

} // namespace

const BicubicTable& bicubicTable()
{
    // The static local makes the first call build the table exactly once, even with concurrent
    // callers.
    static const BicubicTable table = makeBicubicTable();
    return table;
}

double bicubicWeight(double x)
{
    return bicubicWeightIn(bicubicTable(), x);
}

// Disjoint inputs give an inverted result: x spans 0..10 and 20..30 yield x0 = 20, x1 = 10.
IntRect intersectRect(const IntRect& a, const IntRect& b)
{
    return IntRect{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

DoublePoint rectCentre(const IntRect& r)
{
    // The sum is rounded to float before halving, so sums beyond 2^24 may lose low bits.
    const float sx = static_cast<float>(wrapAdd(r.x0, r.x1));
    const float sy = static_cast<float>(wrapAdd(r.y0, r.y1));
    return DoublePoint(static_cast<double>(sx * 0.5f), static_cast<double>(sy * 0.5f));
}

DoublePoint rectCentre(const DoubleRect& r)
{
    return DoublePoint((r.x1 + r.x0) * 0.5, (r.y1 + r.y0) * 0.5);
}

} // namespace DetectionUtils
