// A classifier's skin-tone model.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/gil.hpp>

#include "detection/base/Geometry.h"
#include "detection/skintone/CSkinToneSample.h"

namespace DetectionUtils {

struct Hit;

class CSkinToneAnalyzer {
public:
    std::vector<CSkinToneSample> samples;   // "skinSamples"
    IntPoint window{0, 0};                  // patch size the samples refer to
    int32_t numToDiscard = 0;               // lowest sample values dropped
    double offset = 0.0;                    // added to the sum of the kept values
    double weight = 0.0;                    // multiplies the result; 0 switches it off

    // The skin-tone score of the hit's box (turned by its angle) in a colour
    // view; 0 without samples, with weight 0, or for a model outside the
    // limits of usable(). Throws what the patch warp throws.
    float score(const boost::gil::rgb8c_view_t& view, const Hit& hit) const;
    float score(const boost::gil::bgr8c_view_t& view, const Hit& hit) const;
    float score(const boost::gil::rgba8c_view_t& view, const Hit& hit) const;
    float score(const boost::gil::cmyk8c_view_t& view, const Hit& hit) const;
    float score(const boost::gil::rgb8c_planar_view_t& view, const Hit& hit) const;
    float score(const boost::gil::rgba8c_planar_view_t& view, const Hit& hit) const;
    float score(const boost::gil::cmyk8c_planar_view_t& view, const Hit& hit) const;

    // Whether numToDiscard lies in 0..samples, every sample's p inside the
    // window, and every table is non-empty.
    bool usable() const;
};

} // namespace DetectionUtils
