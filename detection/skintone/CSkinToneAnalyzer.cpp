/*
 * Scores the colours of a hit's box against a classifier's skin-tone model. The score overloads
 * differ in the patch type they choose and share one template, which warps the box into a patch of
 * the model's window size, evaluates each sample there, drops the lowest values, then shifts and
 * scales the sum of the rest. The model is checked by usable before a patch is made.
 */
#include "detection/skintone/CSkinToneAnalyzer.h"

#include <algorithm>
#include <cmath>

#include "detection/base/Hit.h"
#include "detection/image/AffineWarp.h"

namespace DetectionUtils {

namespace {

namespace gil = boost::gil;

// Ascending, with NaN before every number, so that the order is a strict weak
// one whatever the model's tables hold.
bool lessNanFirst(float a, float b)
{
    // Two NaNs count as equal. Plain < would break the ordering std::sort requires.
    if (std::isnan(a))
        return !std::isnan(b);
    if (std::isnan(b))
        return false;
    return a < b;
}

// Cuts the hit box into a patch of the given interleaved type and scores it.
template <class PatchImage, class View>
float scoreView(const CSkinToneAnalyzer& analyzer, const View& view, const Hit& hit)
{
    // usable must hold before going on: it guarantees a patch with positive sides, sample points
    // inside it and a discard count within the list.
    if (analyzer.samples.empty() || analyzer.weight == 0.0 || !analyzer.usable())
        return 0.0f;
    PatchImage patch(analyzer.window.x, analyzer.window.y);
    extractPatch(view, gil::view(patch), IntRect{hit.x0, hit.y0, hit.x1, hit.y1}, hit.angle, kSampleBicubic);
    const auto patchView = gil::const_view(patch);

    std::vector<float> values;
    values.reserve(analyzer.samples.size());
    for (const CSkinToneSample& sample : analyzer.samples)
        values.push_back(sample.evaluate(patchView));
    std::sort(values.begin(), values.end(), lessNanFirst);

    float sum = 0.0f;
    // Values -1000, -2, 1 and 3 with one discarded sum to 2; offset 4 and weight 0.5 then give 3.
    // If all are discarded, the result is offset times weight.
    for (size_t i = static_cast<size_t>(analyzer.numToDiscard); i < values.size(); ++i)
        sum += values[i];
    return static_cast<float>((static_cast<double>(sum) + analyzer.offset) * analyzer.weight);
}

} // namespace

bool CSkinToneAnalyzer::usable() const
{
    if (numToDiscard < 0 || static_cast<size_t>(numToDiscard) > samples.size())
        return false;
    if (window.x <= 0 || window.y <= 0)
        return false;
    for (const CSkinToneSample& s : samples) {
        // evaluate reads the patch at p without a bounds check of its own, so a point outside the
        // window has to be turned away here.
        if (s.p.x < 0 || s.p.x >= window.x || s.p.y < 0 || s.p.y >= window.y || s.logLikelihood.empty())
            return false;
    }
    return true;
}

float CSkinToneAnalyzer::score(const gil::rgb8c_view_t& view, const Hit& hit) const
{
    return scoreView<gil::rgb8_image_t>(*this, view, hit);
}

float CSkinToneAnalyzer::score(const gil::bgr8c_view_t& view, const Hit& hit) const
{
    // The patch keeps the view's channel order; the sample's bgr overload picks red from the last
    // channel.
    return scoreView<gil::bgr8_image_t>(*this, view, hit);
}

float CSkinToneAnalyzer::score(const gil::rgba8c_view_t& view, const Hit& hit) const
{
    return scoreView<gil::rgba8_image_t>(*this, view, hit);
}

float CSkinToneAnalyzer::score(const gil::cmyk8c_view_t& view, const Hit& hit) const
{
    return scoreView<gil::cmyk8_image_t>(*this, view, hit);
}

float CSkinToneAnalyzer::score(const gil::rgb8c_planar_view_t& view, const Hit& hit) const
{
    // Planar views are cut into interleaved patches, the layout the sample's evaluate overloads
    // take.
    return scoreView<gil::rgb8_image_t>(*this, view, hit);
}

float CSkinToneAnalyzer::score(const gil::rgba8c_planar_view_t& view, const Hit& hit) const
{
    return scoreView<gil::rgba8_image_t>(*this, view, hit);
}

float CSkinToneAnalyzer::score(const gil::cmyk8c_planar_view_t& view, const Hit& hit) const
{
    return scoreView<gil::cmyk8_image_t>(*this, view, hit);
}

} // namespace DetectionUtils
