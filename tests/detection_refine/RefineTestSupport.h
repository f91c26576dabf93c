// Small classifiers and images for the refinement tests.
#pragma once

#include <boost/gil.hpp>
#include <boost/make_shared.hpp>

#include "detection/cascade/CFixedSamplingFn.h"
#include "detection/cascade/CScaleDomain.h"
#include "detection/cascade/VqIntegralClassifier.h"
#include "detection/model/DetectorData.h"
#include "detection/refinement/CHitAnalyzer.h"
#include "detection/search/CObjectDetector.h"
#include "tests/support/HitBuilders.h"

namespace refine_test {

namespace gil = boost::gil;
using namespace DetectionUtils;
using TestSupport::hitBox;
using TestSupport::squareHit;

// An 8 x 8 classifier of one two-halves feature (left half bright, right half
// dark) that passes when the feature fires: score 1, confidence
// 1 / (1 + e^-1). threshold is relative to the window's standard deviation.
inline QelPtr<VqIntegralClassifier> edgeClassifier(float threshold, int numScales = 1, double factor = 1.25,
                                                   int shape = 0)
{
    QelPtr<VqIntegralClassifier> c = VqIntegralClassifier::create();
    c->domain = CScaleDomainPtr(new CScaleDomain(factor, numScales));
    c->winSize = IntPoint(8, 8);
    c->features->resize(static_cast<size_t>(numScales));
    c->resizeFeatures(1);
    c->compileFeature(0, 1.0f, threshold, IntRect{0, 0, 8, 8}, shape, 1, 0.5f);
    c->factor = 1.0f;
    c->logisticFit = DoublePoint(0.0, 1.0);
    c->minStdDevSqrd = 0.0;
    c->acceptT = 0.5f;
    c->objectT = 0.0f;
    return c;
}

inline float firedConfidence()
{
    return static_cast<float>(1.0 / (1.0 + std::exp(-1.0)));
}

// A grey image of 100 with the pattern of edgeClassifier (bright 200 on the
// left half, 0 on the right) in the 8 x 8 square at (px, py).
inline gil::gray8_image_t edgeImage(int w, int h, int px, int py)
{
    gil::gray8_image_t img(w, h);
    auto v = gil::view(img);
    gil::fill_pixels(v, gil::gray8_pixel_t(100));
    for (int y = py; y < py + 8; ++y)
        for (int x = px; x < px + 8; ++x)
            if (x >= 0 && y >= 0 && x < w && y < h)
                v(x, y) = gil::gray8_pixel_t(x < px + 4 ? 200 : 0);
    return img;
}

// The same with a four-quadrant feature: bright top-left and bottom-right.
inline QelPtr<VqIntegralClassifier> checkerClassifier(float threshold)
{
    return edgeClassifier(threshold, 1, 1.25, 3);
}

// A grey image of 100 with a size x size checkerboard of four quadrants at
// (px, py): bright (200) top-left and bottom-right, dark (0) elsewhere;
// inverted swaps the two.
inline gil::gray8_image_t checkerImage(int w, int h, int px, int py, int size = 8, bool inverted = false)
{
    gil::gray8_image_t img(w, h);
    auto v = gil::view(img);
    gil::fill_pixels(v, gil::gray8_pixel_t(100));
    const int half = size / 2;
    for (int y = py; y < py + size; ++y)
        for (int x = px; x < px + size; ++x) {
            const bool bright = (x < px + half) == (y < py + half);
            v(x, y) = gil::gray8_pixel_t(bright != inverted ? 200 : 0);
        }
    return img;
}

// A detector over the classifiers (main, and optionally second and mirrored)
// with a fixed sampling step, its analyzer settings as given; hits are stored
// for image index -1 (no stream attached).
inline CObjectDetectorPtr makeDetector(const QelPtr<VqIntegralClassifier>& main, int step,
                                       const CHitAnalyzer& analyzer = CHitAnalyzer(),
                                       const QelPtr<VqIntegralClassifier>& second = QelPtr<VqIntegralClassifier>())
{
    auto data = boost::make_shared<DetectorData>();
    data->classifiers[0] = main;
    if (second) {
        data->classifiers[1] = second;
        data->classifiers[2] = second;
    }
    QelPtr<CFixedSamplingFn> fn = CFixedSamplingFn::create(main->winSize);
    fn->fixedStepValue = DoublePoint(step, step);
    fn->domain = main->domain;
    data->samplingFn = fn;
    data->hitAnalyzer = analyzer;
    return CObjectDetectorPtr(new CObjectDetector(data));
}

// The image index of the hits of a detector without a stream (its
// currentImageIndex()).
constexpr int kNoStreamImage = -1;

// A refinement analyzer of the classifier, enabled, with the context margin.
inline CHitAnalyzer analyzerFor(const VqIntegralClassifier& c, IntPoint context = IntPoint(5, 5))
{
    CHitAnalyzer a;
    a.classifier = &c;
    a.enabled = true;
    a.rotContext = context;
    return a;
}

} // namespace refine_test
