// One skin-tone sample point of a classifier's skin-tone model.
#pragma once

#include <vector>

#include <boost/gil.hpp>

#include "detection/base/Geometry.h"

namespace DetectionUtils {

class CSkinToneSample {
public:
    IntPoint p{0, 0};              // pixel in the patch (x from the left, y from the top)
    DoublePoint mean{0.0, 0.0};    // expected chromaticity (r, g)
    DoublePoint std{0.0, 0.0};     // its spread (r, g)
    float step = 0.0f;             // bin width of the squared normalised distance
    std::vector<float> logLikelihood;   // value per bin

    // The value of this sample in a patch, by the patch's colour space: the
    // log-likelihood of the chromaticity at p. -1000 for a black pixel.
    // p must lie inside the patch.
    float evaluate(const boost::gil::rgb8c_view_t& patch) const;
    float evaluate(const boost::gil::bgr8c_view_t& patch) const;
    float evaluate(const boost::gil::rgba8c_view_t& patch) const;   // colours times alpha
    float evaluate(const boost::gil::cmyk8c_view_t& patch) const;

    // The value of the colour (R, G, B).
    float evaluateRgb(int R, int G, int B) const;
};

} // namespace DetectionUtils
