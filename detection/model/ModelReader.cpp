// The model tree reader: one reading routine per class of the tree, used
// with both the portable binary archive and the XML archive.
#include "detection/model/ModelReader.h"

#include <cctype>
#include <cstdint>
#include <istream>
#include <iterator>
#include <streambuf>
#include <vector>
#include <string>

#include <boost/archive/xml_archive_exception.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/make_shared.hpp>
#include <boost/serialization/nvp.hpp>

#include "detection/cascade/CAdaptiveSamplingFn.h"
#include "detection/cascade/CFixedSamplingFn.h"
#include "detection/model/DetectorData.h"
#include "detection/model/ModelTreeSerialization.h"
#include "detection/model/ModelValidation.h"
#include "detection/model/portable_iarchive.h"

namespace DetectionUtils {


// Fills the sampling function that the caller has already created and leaves its scale domain in
// both the function and the wrapper.
template <class Archive>
void loadSamplingFnWrapper(Archive& ar, CSamplingFnWrapper& w, unsigned)
{
    CSamplingFn& fn = *CSamplingFnPtr(w.samplingFn);   // "Dereferencing NULL" without one
    uint32_t numScales = 0;
    double scaleStep = 0.0;
    ar >> element("numScales", numScales);
    ar >> element("scaleStep", scaleStep);
    // The domain is allocated from these: refuse them before.
    checkScaleDomainSettings(numScales, scaleStep);
    // The one field that depends on the kind of function follows the shared ones. The casts rely
    // on type() naming the real class, which makeSamplingFn chose from samplingFnType.
    if (fn.type() == CSamplingFn::kFixed) {
        ar >> element("normalizedStep", static_cast<CFixedSamplingFn&>(fn).fixedStepValue);
    } else if (fn.type() == CSamplingFn::kAdaptive) {
        ar >> element("samplingDepth", static_cast<CAdaptiveSamplingFn&>(fn).divisorValues);
    }
    // A domain the function already has is kept; otherwise a new one is stored in both places, so
    // that the classifiers loaded later refer to the same scales as the function.
    w.domain = fn.domain;
    if (!w.domain) {
        w.domain = CScaleDomainPtr(new CScaleDomain(scaleStep, static_cast<int32_t>(numScales)));
        fn.domain = w.domain;
    }
    fn.computeScaleDistribution(w.domain);
}

// Reads one classifier into an object the caller owns. The stored version decides which fields are
// present, so each version test must match what was written, or every later read is shifted. The
// wrapper has to arrive with a domain, because the features are laid out by its scales.
template <class Archive>
void loadClassifierWrapper(Archive& ar, VqIntegralClassifierWrapper& w, unsigned version)
{
    VqIntegralClassifier& c = *QelPtr<VqIntegralClassifier>(w.classifier);
    ar >> element("winSize", c.winSize);
    checkWindowSize(c.winSize, "classifier window");
    ar >> element("minStdDevSqrd", c.minStdDevSqrd);
    ar >> element("acceptT", c.acceptT);
    ar >> element("objectT", c.objectT);
    // At version 0 neither field is stored, and the values the caller set beforehand stay in
    // force.
    if (version >= 1) {
        ar >> element("samplingStepAdjustment", c.samplingStepAdjustment);
        ar >> element("logisticFit", c.logisticFit);
    }
    // Older models store no output mapping, so it is derived from the window: 24 x 32 gets zoom
    // 0.5 without a shift, 22 x 22 keeps 0.4 but shifts y by -0.3333333, and any size not listed
    // gets 0.4 and no shift.
    if (version < 2) {
        c.outputZoom = 0.4;
        c.outputTranslation = DoublePoint(0.0, 0.0);
        if (c.winSize.x == 22 && c.winSize.y == 22)
            c.outputTranslation = DoublePoint(0.0, -0.3333333);
        else if (c.winSize.x == 24 && c.winSize.y == 32)
            c.outputZoom = 0.5;
        else if (c.winSize.x == 32 && c.winSize.y == 32)
            c.outputZoom = 0.3;
    } else {
        ar >> element("outputTranslation", c.outputTranslation);
        ar >> element("outputZoom", c.outputZoom);
    }
    if (version >= 3) {
        ar >> element("skinToneAnalyzer", c.skinToneAnalyzer);
        // The analyzer's own element does not carry the window, so it is copied from the
        // classifier.
        c.skinToneAnalyzer.window = c.winSize;
    }
    if (version >= 5)
        ar >> element("precomputedFeatures", w.precomputedFeatures);

    c.domain = w.domain;
    const CScaleDomain& domain = *c.domain;
    // Features stored in compiled form are taken as they are, with their rejectT values. The
    // descriptions are not in the stream then, so featureParams is not filled here.
    if (w.precomputedFeatures) {
        ar >> element("features", *c.features);
        ar >> element("rejectT", c.rejectT);
        return;
    }
    ar >> element("featureParams", c.featureParams);
    // Compilation allocates one record per feature and scale: bound it first.
    checkFeatureCount(c.featureParams.size(), domain.scales.size());
    // The outer list gets one entry per scale before the features are sized and compiled: 500
    // descriptions at 20 scales come to 10000 records.
    c.features->assign(domain.scales.size(), VqIntegralClassifier::FeatureList());
    c.resizeFeatures(static_cast<int32_t>(c.featureParams.size()));
    for (size_t j = 0; j < c.featureParams.size(); ++j) {
        const FeatureParams& f = c.featureParams[j];
        c.compileFeature(static_cast<int32_t>(j), f.alpha, f.threshold, f.bounds, f.type, f.parity, f.rejectT);
    }
}

template <class Archive>
void loadExpressionAnalyzer(Archive& ar, CExpressionAnalyzer& e, unsigned)
{
    ar >> element("eyeClassifierWinSize", e.eyeClassifierWinSize);
    // A 0 x 0 window means that no eye classifier follows in the stream, so reading on would
    // consume the next element.
    if (e.eyeClassifierWinSize.x == 0 && e.eyeClassifierWinSize.y == 0)
        return;
    e.eyesOpenClassifier = VqIntegralClassifier::create();
    VqIntegralClassifierWrapper w;
    w.classifier = e.eyesOpenClassifier.get();
    // The eye classifier does not use the detector's scales: it gets a domain of its own with a
    // single scale and step 1.0.
    w.domain = CScaleDomainPtr(new CScaleDomain(1.0, 1));
    ar >> element("eyesOpenClassifier", w);
}

// One classifier of a detector ("classifier"), compiled for the sampling
// function's scales, with the logistic fit of its place in the detector.
template <class Archive>
void loadClassifier(Archive& ar, VqIntegralClassifier& c, const DoublePoint& logisticFit,
                    const CScaleDomainPtr& domain)
{
    // Set before the element is read, because a version 0 classifier stores neither value; from
    // version 1 on the stored ones replace them.
    c.logisticFit = logisticFit;
    c.samplingStepAdjustment = DoublePoint(1.0, 1.0);
    VqIntegralClassifierWrapper cw;
    cw.classifier = &c;
    cw.domain = domain;
    ar >> element("classifier", cw);
}

// Reads the whole detector in stored order; moving a read breaks existing models. Each step
// prepares the next: the window is needed to make the sampling function, and the function's domain
// is needed by the classifiers.
template <class Archive>
void loadObjectDetectorWrapper(Archive& ar, CObjectDetectorWrapper& w, unsigned)
{
    DetectorData& d = *w.target;
    ar >> element("name", d.name);
    ar >> element("winSize", w.winSize);
    checkWindowSize(w.winSize, "detector window");
    int32_t samplingFnType = 0;
    ar >> element("samplingFnType", samplingFnType);
    d.samplingFnType = samplingFnType;
    // The function must exist before its element is read, since loadSamplingFnWrapper fills an
    // object and does not create one.
    d.samplingFn = makeSamplingFn(samplingFnType, w.winSize);
    CSamplingFnWrapper sw;
    sw.samplingFn = d.samplingFn.get();
    ar >> element("samplingFn", sw);
    ar >> element("preferredImageSize", d.preferredImageSize);
    ar >> element("doScaleFocus", d.doScaleFocus);
    ar >> element("hitAnalyzer", d.hitAnalyzer);
    ar >> element("expressionAnalyzer", d.expressionAnalyzer);
    ar >> element("numClassifiers", w.numClassifiers);

    loadClassifier(ar, *d.classifiers[0], DoublePoint(-155.5, 300.0), d.samplingFn->domain);

    // Any count above 1 reads exactly one more classifier. The third is not stored but derived
    // from the second.
    if (w.numClassifiers > 1) {
        d.classifiers[1] = VqIntegralClassifier::create();
        VqIntegralClassifier& second = *d.classifiers[1];
        loadClassifier(ar, second, DoublePoint(-192.8, 375.32), d.samplingFn->domain);

        d.classifiers[2] = VqIntegralClassifier::copy(second);
        // The copy receives feature lists of its own before it is mirrored, so that mirroring
        // leaves the second classifier's lists as they were loaded.
        d.classifiers[2]->features = boost::make_shared<VqIntegralClassifier::ScaleFeatureLists>(*second.features);
        d.classifiers[2]->mirror();
    }
}

// Looks only at the last path component, so a dot in a directory name does not count:
// "set.xml/face" is binary. The comparison is case-sensitive, which makes "face.XML" binary too.
ModelEncoding modelEncodingForPath(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || name == "." || name == "..")
        return ModelEncoding::kPortableBinary;
    return name.compare(dot, std::string::npos, ".xml") == 0 ? ModelEncoding::kXml : ModelEncoding::kPortableBinary;
}

namespace {

// The XML archive parses the closing tag of the archive in its destructor,
// where a failure cannot leave as an exception and would end the process.
// Check that the tag follows here, then step back so that the destructor
// finds it.
void checkXmlArchiveEnd(std::istream& in)
{
    // Needs a stream that can report its position; without one there is no way back to the tag.
    const std::streampos start = in.tellg();
    if (start == std::streampos(-1))
        throw boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error);
    static const std::string kEnd = "</boost_serialization>";
    std::string rest;
    char c;
    while (rest.size() < kEnd.size() && in.get(c)) {
        // White space is skipped only ahead of the tag. Once a character has been kept, a blank
        // counts as part of the text and makes the comparison fail.
        if (rest.empty() && std::isspace(static_cast<unsigned char>(c)))
            continue;
        rest.push_back(c);
    }
    if (rest != kEnd)
        throw boost::archive::xml_archive_exception(boost::archive::xml_archive_exception::xml_archive_tag_mismatch,
                                                    "boost_serialization");
    in.clear();
    in.seekg(start);
}

// A stream over bytes in memory, with the seeking the archives use.
class MemoryStreamBuffer : public std::streambuf {
public:
    // The bytes are not copied and must outlive the buffer. The cast is there because setg takes
    // non-const pointers; this class only reads through them.
    MemoryStreamBuffer(const uint8_t* data, size_t size)
    {
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
        setg(begin, begin, begin + size);
    }

protected:
    // The base class refuses to seek, which would make tellg return -1 and checkXmlArchiveEnd
    // throw. An offset of 0 from the current position reports where reading stands; a target equal
    // to the size is the valid end position.
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override
    {
        if (!(which & std::ios_base::in))
            return pos_type(off_type(-1));
        const off_type size = egptr() - eback();
        const off_type base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? gptr() - eback() : size;
        const off_type target = base + offset;
        if (target < 0 || target > size)
            return pos_type(off_type(-1));
        setg(eback(), eback() + target, egptr());
        return pos_type(target);
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override
    {
        return seekoff(off_type(position), std::ios_base::beg, which);
    }
};

// Refuses an XML model with a closing tag longer than any element name
// before the archive compares it (the archive would read past the expected
// name). Counts every byte up to a space, "/" or ">" as part of the name.
void checkXmlClosingTags(const uint8_t* data, size_t size)
{
    // Written as i + 1 < size so that a size of 0 ends the loop at once, where size - 1 would wrap
    // around.
    for (size_t i = 0; i + 1 < size; ++i) {
        if (data[i] != '<' || data[i + 1] != '/')
            continue;
        size_t length = 0;
        for (size_t k = i + 2; k < size; ++k) {
            const uint8_t c = data[k];
            if (c == '>' || c == '/' || c == '<' || std::isspace(c))
                break;
            ++length;
        }
        // The limit matches the zero-filled name blocks of 64 bytes: a 63-character tag name still
        // ends on a zero inside the block, while 64 characters are refused. "</winSize>" counts 7.
        if (length > kMaxElementNameLength)
            throw boost::archive::xml_archive_exception(boost::archive::xml_archive_exception::xml_archive_tag_mismatch,
                                                        "closing tag longer than any element name");
    }
}

void readDetectorTree(std::istream& in, ModelEncoding encoding, DetectorData& target)
{
    CObjectDetectorWrapper root;
    root.target = &target;
    if (encoding == ModelEncoding::kXml) {
        boost::archive::xml_iarchive ar(in, 0);
        ar >> element("detector", root);
        // Has to run inside this block, while the archive still exists: its destructor runs at the
        // closing brace and parses the same tag again.
        checkXmlArchiveEnd(in);
    } else {
        eos::portable_iarchive ar(in, 0);
        ar >> element("detector", root);
    }
    // Checks the finished tree, so limits that span several elements can be tested; a failure
    // leaves the target filled but unusable.
    validateDetectorData(target);
}

} // namespace

// The tag check goes over the raw bytes before an archive is created. The stream then reads the
// same memory, so data must stay valid until the call returns.
void readDetectorModel(const uint8_t* data, size_t size, ModelEncoding encoding, DetectorData& target)
{
    if (encoding == ModelEncoding::kXml)
        checkXmlClosingTags(data, size);
    MemoryStreamBuffer buffer(data, size);
    std::istream in(&buffer);
    readDetectorTree(in, encoding, target);
}

void readDetectorModel(std::istream& in, ModelEncoding encoding, DetectorData& target)
{
    // Binary models are read straight from the stream. An XML stream is consumed to its end, so
    // anything stored behind the model is taken along with it.
    if (encoding != ModelEncoding::kXml) {
        readDetectorTree(in, encoding, target);
        return;
    }
    // The closing tags are checked over the whole text first.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    readDetectorModel(bytes.data(), bytes.size(), encoding, target);
}

} // namespace DetectionUtils
