// In-memory models, images and streams for the search tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "detection/base/Geometry.h"
#include "detection/cascade/CSamplingFn.h"
#include "detection/cascade/FeatureParams.h"
#include "detection/cascade/VqIntegralClassifier.h"
#include "detection/image/CDataStream.h"
#include "detection/image/ImageView.h"
#include "detection/model/DetectorData.h"

namespace SearchTest {

using namespace DetectionUtils;

// One feature description: shape 0..4 over bounds in window pixels.
struct FeatureSpec {
    int32_t shape;
    IntRect bounds;
    float threshold;
    float alpha;
    float rejectT;
    int32_t parity = 1;
};

struct ClassifierSpec {
    IntPoint window{24, 24};
    std::vector<FeatureSpec> features;
    double minStdDevSqrd = 0.0;
    float acceptT = 100.0f;
    float objectT = 0.5f;
    DoublePoint logisticFit{-2.0, 1.0};   // (b, a)
    DoublePoint samplingStepAdjustment{1.0, 1.0};
    double outputZoom = 0.0;
    DoublePoint outputTranslation{0.0, 0.0};
};

// A classifier compiled for every scale of the domain (and its descriptions
// kept, so that a model writer can store it).
VqIntegralClassifierPtr makeClassifier(const ClassifierSpec& spec, const CScaleDomainPtr& domain);

// A sampling function of the type over the window with its own domain and
// distribution. fixedStep for type 1, divisors for type 2.
CSamplingFnPtr makeSampling(int32_t type, const IntPoint& window, double scaleStep, int32_t numScales,
                            const DoublePoint& fixedStep = DoublePoint(0, 0),
                            const IntPoint& divisors = IntPoint(0, 0));

// Model data: the sampling function and the main classifier over its domain;
// a second classifier when second is set.
boost::shared_ptr<DetectorData> makeModel(const CSamplingFnPtr& samplingFn, const ClassifierSpec& main,
                                          const ClassifierSpec* second = nullptr, bool doScaleFocus = false);

// A gray image owning its pixels.
struct GrayImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    GrayImage(int32_t w, int32_t h, uint8_t value = 0) : width(w), height(h), pixels(size_t(w) * h, value) {}
    uint8_t& at(int32_t x, int32_t y) { return pixels[size_t(y) * width + x]; }
    AnyImageView view() const;
};

// Seeded noise.
GrayImage noiseImage(int32_t w, int32_t h, uint32_t seed);

// An interleaved RGB image owning its pixels.
struct RgbImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;   // width * 3 a row
    AnyImageView view() const;
};

// The detector's test pattern: a black cross of one third of the size on a
// white square, drawn at (x, y) with the given size (a multiple of 3) into
// every channel.
void drawPattern(RgbImage& image, int32_t x, int32_t y, int32_t size);
void drawPattern(GrayImage& image, int32_t x, int32_t y, int32_t size);

// A width x height photo of one grey level with the pattern drawn at (x, y).
RgbImage patternPhoto(int32_t width, int32_t height, uint8_t grey, int32_t x, int32_t y, int32_t size);

// The classifier that fires on that pattern with a 24 x 24 window.
ClassifierSpec patternClassifier();

// A stream over a list of views, image index = position.
class ViewStream : public CImageStream {
public:
    explicit ViewStream(std::vector<AnyImageView> views) : mViews(std::move(views)) {}
    void reset() override { mPos = 0; mStarted = false; }
    bool next() override
    {
        if (mStarted)
            ++mPos;
        mStarted = true;
        if (mPos >= mViews.size())
            return false;
        current = ImageStreamItem(mViews[mPos], static_cast<int32_t>(mPos));
        return true;
    }

private:
    std::vector<AnyImageView> mViews;
    size_t mPos = 0;
    bool mStarted = false;
};

// A temporary folder removed with its files at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string path(const std::string& name) const { return mPath + "/" + name; }
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

std::u16string toU16(const std::string& ascii);

} // namespace SearchTest

namespace SearchTest {

// Writes a pattern model (main classifier; with second, also a second
// classifier) to path; the encoding follows the extension.
void writePatternModel(const std::string& path, float objectT = 0.5f, bool second = false,
                       bool doScaleFocus = false);

// A photo of the test data decoded to upright RGB; fails the test when it
// cannot be read.
RgbImage loadPhoto(const std::string& name);

} // namespace SearchTest
