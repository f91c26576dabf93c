// How far apart neighbouring window positions lie at each scale, and which
// share of the whole search is done once a scale has been searched.
#pragma once

#include <cstdint>
#include <vector>

#include "detection/base/Geometry.h"
#include "detection/base/QelRefCounted.h"
#include "detection/cascade/CScale.h"
#include "detection/cascade/CScaleDomain.h"

namespace DetectionUtils {

class CSamplingFn : public QelRefCounted {
public:
    enum Type : int32_t { kExhaustive = 0, kFixed = 1, kAdaptive = 2 };

    ~CSamplingFn() override;

    virtual void setImageSize(const IntPoint& size);
    virtual int32_t type() const = 0;
    // Only the fixed kind answers; the others throw "bad type".
    virtual DoublePoint fixedStep() const;
    // Only the adaptive kind answers; the others throw "bad type".
    virtual IntPoint divisors() const;
    // Distance between neighbouring window positions at the scale.
    virtual IntPoint step(const CScale& scale) const = 0;

    // distribution[scale.index]: the share of the reference search at scale
    // index and above.
    double progressAt(const CScale& scale) const;

    // Fills distribution from the positions of a 1000 x 1000 reference image.
    void computeScaleDistribution(const CScaleDomainPtr& domain);

    IntPoint window{0, 0};
    CScaleDomainPtr domain;
    IntPoint imageSize{0, 0};
    std::vector<double> distribution;

protected:
    explicit CSamplingFn(const IntPoint& window);
    // Copies window, imageSize and distribution; makes a new copy of the domain.
    CSamplingFn(const CSamplingFn& other);
};

using CSamplingFnPtr = QelPtr<CSamplingFn>;

// A function of the given type made from a window size alone; empty for a
// type other than 0, 1 or 2.
CSamplingFnPtr makeSamplingFn(int32_t type, const IntPoint& window);

// A clone by the function's kind (own copy of the domain); empty for an
// unknown kind.
CSamplingFnPtr cloneSamplingFn(const CSamplingFn& fn);

} // namespace DetectionUtils
