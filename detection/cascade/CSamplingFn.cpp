/*
 * Estimates the progress of a multi-scale window search, and makes or copies sampling functions by
 * type id. The distribution table is built from the variant's step at each scale, then read by
 * progressAt. It must be rebuilt when the image size changes a variant's steps, because setting
 * the size leaves it untouched.
 */
#include "detection/cascade/CSamplingFn.h"

#include "detection/cascade/CAdaptiveSamplingFn.h"
#include "detection/cascade/CExhaustiveSamplingFn.h"
#include "detection/cascade/CFixedSamplingFn.h"

namespace DetectionUtils {

namespace {
constexpr int32_t kReferenceImageSize = 1000;
}

CSamplingFn::CSamplingFn(const IntPoint& w) : window(w) {}

// The scale domain is copied deeply, so source and copy never share one.
CSamplingFn::CSamplingFn(const CSamplingFn& o)
    : QelRefCounted(), window(o.window),
      domain(o.domain ? CScaleDomainPtr(new CScaleDomain(*o.domain)) : CScaleDomainPtr()),
      imageSize(o.imageSize), distribution(o.distribution)
{
}

CSamplingFn::~CSamplingFn() = default;

void CSamplingFn::setImageSize(const IntPoint& size)
{
    imageSize = size;
}

DoublePoint CSamplingFn::fixedStep() const
{
    throw "bad type";
}

IntPoint CSamplingFn::divisors() const
{
    throw "bad type";
}

double CSamplingFn::progressAt(const CScale& scale) const
{
    // The checked access throws for a table not yet computed, and for a negative index, which
    // casts to a huge one.
    return distribution.at(static_cast<size_t>(scale.index));
}

void CSamplingFn::computeScaleDistribution(const CScaleDomainPtr& d)
{
    const CScaleDomain& dom = *d;   // "Dereferencing NULL" before any change
    const size_t n = dom.scales.size();
    distribution.assign(n + 1, 0.0);
    // Runs backwards because each entry adds its count to the next one's total; the extra last
    // entry stays 0. Counts of 10, 30 and 60 become 100, 90 and 60, then 1, 0.9 and 0.6 after
    // division.
    for (size_t k = n; k-- > 0;) {
        const CScale scale(dom, static_cast<int32_t>(k));
        const IntPoint st = step(scale);
        const IntPoint w = scale.scaleCeil(window);
        // 64-bit so that no window size or step from a model can overflow.
        const int64_t extentX = int64_t(kReferenceImageSize) - w.x;
        const int64_t extentY = int64_t(kReferenceImageSize) - w.y;
        double count = 0.0;
        // A window 100 wide with step 30 leaves an extent of 900, so 900 / 30 + 1 = 31 positions
        // in a row. Windows larger than the reference count as 0.
        if (extentX >= 0 && extentY >= 0 && st.x > 0 && st.y > 0)
            // Whole windows a row and a column: the divisions are meant to truncate.
            count = double((extentY / st.y + 1) * (extentX / st.x + 1)); // NOLINT(bugprone-integer-division)
        distribution[k] = count + distribution[k + 1];
    }
    const double total = distribution[0];
    if (total > 0.0) {
        for (double& v : distribution)
            v /= total;
    } else {
        // No window fits the reference image at any scale: every scale
        // reports the whole search as done.
        for (size_t k = 0; k < n; ++k)
            distribution[k] = 1.0;
    }
}

CSamplingFnPtr makeSamplingFn(int32_t type, const IntPoint& window)
{
    switch (type) {
    case CSamplingFn::kExhaustive:
        return CExhaustiveSamplingFn::create(window);
    case CSamplingFn::kFixed:
        return CFixedSamplingFn::create(window);
    case CSamplingFn::kAdaptive:
        return CAdaptiveSamplingFn::create(window);
    default:
        return CSamplingFnPtr();
    }
}

CSamplingFnPtr cloneSamplingFn(const CSamplingFn& fn)
{
    // The casts are unchecked, so a type id must be returned only by its own class.
    switch (fn.type()) {
    case CSamplingFn::kExhaustive:
        return CExhaustiveSamplingFn::clone(static_cast<const CExhaustiveSamplingFn&>(fn));
    case CSamplingFn::kFixed:
        return CFixedSamplingFn::clone(static_cast<const CFixedSamplingFn&>(fn));
    case CSamplingFn::kAdaptive:
        return CAdaptiveSamplingFn::clone(static_cast<const CAdaptiveSamplingFn&>(fn));
    default:
        return CSamplingFnPtr();
    }
}

} // namespace DetectionUtils
