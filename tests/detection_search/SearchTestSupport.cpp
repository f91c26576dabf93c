/*
 * Builds classifiers, sampling functions, model data, images and temporary folders for the search
 * tests. The sampling function is made first, because it carries the scale domain that makeModel
 * hands to each classifier, so they are all compiled for the same scales. The pattern helpers
 * depend on one another: drawPattern paints a cross on a square, and patternClassifier describes
 * features that respond to it. writePatternModel runs the whole chain and stores the model on
 * disk, while loadPhoto decodes an image file into tightly packed RGB rows.
 */
#include "SearchTestSupport.h"

#include <cstdlib>
#include <random>

#include <boost/filesystem.hpp>

#include "detection/cascade/CAdaptiveSamplingFn.h"
#include "detection/cascade/CFixedSamplingFn.h"

namespace SearchTest {

// Copies the settings over, then records and compiles the features one by one. The domain must not
// be null, since its scale count sizes the feature lists.
VqIntegralClassifierPtr makeClassifier(const ClassifierSpec& spec, const CScaleDomainPtr& domain)
{
    VqIntegralClassifierPtr c = VqIntegralClassifier::create();
    c->domain = domain;
    c->winSize = spec.window;
    c->minStdDevSqrd = spec.minStdDevSqrd;
    c->acceptT = spec.acceptT;
    c->objectT = spec.objectT;
    c->logisticFit = spec.logisticFit;
    c->samplingStepAdjustment = spec.samplingStepAdjustment;
    c->outputZoom = spec.outputZoom;
    c->outputTranslation = spec.outputTranslation;
    c->factor = 1.0f;
    c->skinToneAnalyzer.window = spec.window;
    // One list per scale, in place before the loop compiles anything into them.
    c->features->resize(domain->scales.size());
    c->resizeFeatures(static_cast<int32_t>(spec.features.size()));
    for (size_t j = 0; j < spec.features.size(); ++j) {
        const FeatureSpec& f = spec.features[j];
        FeatureParams p;
        p.alpha = f.alpha;
        p.threshold = f.threshold;
        p.parity = f.parity;
        p.bounds = f.bounds;
        p.type = f.shape;
        p.rejectT = f.rejectT;
        // The stored description and the compiled feature come from the same f, so they agree. A
        // new field in FeatureSpec has to be passed on in both places.
        c->featureParams.push_back(p);
        c->compileFeature(static_cast<int32_t>(j), f.alpha, f.threshold, f.bounds, f.shape, f.parity, f.rejectT);
    }
    return c;
}

// fixedStep and divisors are used only for their own type and ignored for the others. Each cast
// relies on makeSamplingFn returning the class that belongs to the type it was given.
CSamplingFnPtr makeSampling(int32_t type, const IntPoint& window, double scaleStep, int32_t numScales,
                            const DoublePoint& fixedStep, const IntPoint& divisors)
{
    CSamplingFnPtr fn = makeSamplingFn(type, window);
    if (type == CSamplingFn::kFixed)
        static_cast<CFixedSamplingFn&>(*fn).fixedStepValue = fixedStep;
    if (type == CSamplingFn::kAdaptive)
        static_cast<CAdaptiveSamplingFn&>(*fn).divisorValues = divisors;
    fn->domain = CScaleDomainPtr(new CScaleDomain(scaleStep, numScales));
    // Needs the domain assigned just above, so the order of these two steps matters.
    fn->computeScaleDistribution(fn->domain);
    return fn;
}

// Slot 0 takes the main classifier, slot 1 the second and slot 2 a mirrored copy of the second.
// With second null, slots 1 and 2 stay as DetectorData created them.
boost::shared_ptr<DetectorData> makeModel(const CSamplingFnPtr& samplingFn, const ClassifierSpec& main,
                                          const ClassifierSpec* second, bool doScaleFocus)
{
    boost::shared_ptr<DetectorData> data(new DetectorData());
    data->name = "test pattern";
    data->preferredImageSize = IntPoint(640, 480);
    data->doScaleFocus = doScaleFocus;
    data->samplingFnType = samplingFn->type();
    data->samplingFn = samplingFn;
    data->classifiers[0] = makeClassifier(main, samplingFn->domain);
    if (second) {
        data->classifiers[1] = makeClassifier(*second, samplingFn->domain);
        VqIntegralClassifierPtr mirrored = VqIntegralClassifier::copy(*data->classifiers[1]);
        // features is held by pointer, so the copy gets newly allocated lists before mirror()
        // runs. With a shared pointer, a change made to the lists while mirroring would also show
        // in slot 1.
        mirrored->features.reset(new VqIntegralClassifier::ScaleFeatureLists(*data->classifiers[1]->features));
        mirrored->factor = 1.0f;
        mirrored->mirror();
        data->classifiers[2] = mirrored;
    }
    // A plain pointer without ownership: it stays valid only while slot 0 keeps this classifier,
    // so replacing the slot means setting it again.
    data->hitAnalyzer.classifier = data->classifiers[0].get();
    return data;
}

// The view borrows the pixels, so the image must outlive it and its vector must not be resized
// meanwhile. Rows follow each other without padding, hence a row step of width bytes.
AnyImageView GrayImage::view() const
{
    return AnyImageView(boost::gil::interleaved_view(width, height,
                                                     reinterpret_cast<const boost::gil::gray8_pixel_t*>(pixels.data()),
                                                     width));
}

// The standard fixes the output sequence of mt19937, so a seed gives the same image on every
// platform. Taking the low byte keeps that, whereas the results of the standard distributions
// differ between libraries.
GrayImage noiseImage(int32_t w, int32_t h, uint32_t seed)
{
    GrayImage img(w, h);
    std::mt19937 rng(seed);
    for (uint8_t& p : img.pixels)
        p = static_cast<uint8_t>(rng() & 0xFF);
    return img;
}

// Borrows the pixels as the gray view does; the row step is counted in bytes, three for each
// pixel.
AnyImageView RgbImage::view() const
{
    return AnyImageView(boost::gil::interleaved_view(width, height,
                                                     reinterpret_cast<const boost::gil::rgb8_pixel_t*>(pixels.data()),
                                                     static_cast<std::ptrdiff_t>(width) * 3));
}

namespace {
// With size 24 a third is 8, so columns 8 to 15 and rows 8 to 15 are black: (0, 0) gives 255, (8,
// 0) gives 0 and (16, 16) gives 255 again.
uint8_t patternValue(int32_t i, int32_t j, int32_t size)
{
    const int32_t third = size / 3;
    const bool middleColumn = i >= third && i < 2 * third;
    const bool middleRow = j >= third && j < 2 * third;
    return (middleColumn || middleRow) ? 0 : 255;
}
} // namespace

RgbImage patternPhoto(int32_t width, int32_t height, uint8_t grey, int32_t x, int32_t y, int32_t size)
{
    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(size_t(width) * height * 3, grey);
    drawPattern(image, x, y, size);
    return image;
}

// Pixels are written without clipping, so the whole square must lie inside the image: x and y at
// least 0, x + size at most width and y + size at most height.
void drawPattern(RgbImage& image, int32_t x, int32_t y, int32_t size)
{
    for (int32_t j = 0; j < size; ++j)
        for (int32_t i = 0; i < size; ++i) {
            uint8_t* p = &image.pixels[(size_t(y + j) * image.width + (x + i)) * 3];
            p[0] = p[1] = p[2] = patternValue(i, j, size);
        }
}

void drawPattern(GrayImage& image, int32_t x, int32_t y, int32_t size)
{
    for (int32_t j = 0; j < size; ++j)
        for (int32_t i = 0; i < size; ++i)
            image.at(x + i, y + j) = patternValue(i, j, size);
}

ClassifierSpec patternClassifier()
{
    // Three columns and three rows (bright, dark, bright) over the whole
    // window, then the same two at a stricter threshold, which only the
    // window lying exactly on the pattern passes.
    ClassifierSpec spec;
    // A multiple of 3, as the pattern requires: each band is 8 pixels wide at this size.
    spec.window = IntPoint(24, 24);
    spec.minStdDevSqrd = 100.0;
    // The values follow the field order of FeatureSpec: shape, bounds, threshold, alpha, rejectT.
    // Parity is left at its default of 1.
    spec.features = {
        {2, IntRect{0, 0, 24, 24}, 0.5f, 1.0f, 0.5f},
        {4, IntRect{0, 0, 24, 24}, 0.5f, 1.0f, 1.5f},
        {2, IntRect{0, 0, 24, 24}, 0.66f, 1.0f, 0.0f},
        {4, IntRect{0, 0, 24, 24}, 0.66f, 1.0f, 0.0f},
    };
    spec.acceptT = 100.0f;
    spec.objectT = 0.5f;
    spec.logisticFit = DoublePoint(-2.0, 1.0);
    return spec;
}

// unique_path replaces each percent sign with a random hexadecimal digit, so tests running at the
// same time get separate folders. A folder that cannot be created throws here, and the destructor
// then does not run.
TempDir::TempDir()
{
    const boost::filesystem::path p =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("vexlune-search-%%%%-%%%%-%%%%");
    boost::filesystem::create_directories(p);
    mPath = p.string();
}

// The overload with an error code is needed because an exception leaving a destructor would end
// the process; a failed removal is ignored.
TempDir::~TempDir()
{
    boost::system::error_code ec;
    boost::filesystem::remove_all(mPath, ec);
}

// Widens char by char without decoding, which is correct for ASCII input only.
std::u16string toU16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

} // namespace SearchTest

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVFoundation/public/UTF8String.h"
#include "MORVImageEncoding/source/ImageEncoding.h"
#include "models/writers/ModelWriter.h"

namespace SearchTest {

// Uses an exhaustive sampling function over three scales. The second classifier, when wanted, gets
// the same spec as the main one, including the changed objectT.
void writePatternModel(const std::string& path, float objectT, bool second, bool doScaleFocus)
{
    ClassifierSpec spec = patternClassifier();
    spec.objectT = objectT;
    CSamplingFnPtr fn = makeSampling(CSamplingFn::kExhaustive, IntPoint(24, 24), 2.0, 3);
    boost::shared_ptr<DetectorData> data = makeModel(fn, spec, second ? &spec : nullptr, doScaleFocus);
    writeDetectorModelFile(path, *data);
}

// The checks are non-fatal, so after a failure the test goes on with an empty image of size 0 x 0.
RgbImage loadPhoto(const std::string& name)
{
    RgbImage out;
    const std::string path = std::string(VEXLUNE_TESTDATA_DIR) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. A file that cannot be opened yields no bytes and is caught by the next check.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << path;
    if (bytes.empty())
        return out;
    MORV::ImageEncoding::RegisterCodecs();
    MORV::ImageBGRA32 image;
    MORV::UTF8String message;
    const int32_t rc =
        MORV::ImageEncoding::Decode(image, bytes.data(), static_cast<int32_t>(bytes.size()), 0, &message);
    EXPECT_EQ(rc, 0) << path;
    if (rc != 0)
        return out;
    out.width = image.GetWidth();
    out.height = image.GetHeight();
    out.pixels.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
    for (int32_t y = 0; y < out.height; ++y) {
        // Makes the result upright whatever the row order: in a bottom-up image of height 480,
        // output row 0 comes from stored row 479.
        const uint8_t* src = image.GetRow(image.IsBottomUp() ? out.height - 1 - y : y);
        uint8_t* dst = out.pixels.data() + static_cast<size_t>(y) * out.width * 3;
        for (int32_t x = 0; x < out.width; ++x) {
            // Reverses blue, green, red into red, green, blue and drops the fourth source byte.
            dst[3 * x + 0] = src[4 * x + 2];
            dst[3 * x + 1] = src[4 * x + 1];
            dst[3 * x + 2] = src[4 * x + 0];
        }
    }
    return out;
}

} // namespace SearchTest
