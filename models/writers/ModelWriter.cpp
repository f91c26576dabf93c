// Writes the model tree. The values, names and order are those the reader
// reads; the elements whose reading makes objects are written through
// element types of their own here, with the class versions of the format.
#include "models/writers/ModelWriter.h"

#include <fstream>
#include <limits>
#include <stdexcept>

#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>

#include "detection/model/DetectorData.h"
#include "detection/model/ModelTreeSerialization.h"
#include "models/writers/portable_oarchive.h"

namespace DetectionUtils {

namespace {

using boost::serialization::make_nvp;

// The classifier element at class version V.
template <unsigned V>
struct ClassifierOut {
    // Borrowed from the DetectorData being written, which has to stay alive until the save is
    // done.
    const VqIntegralClassifier* classifier = nullptr;
    bool precomputedFeatures = false;
};

// Has no version parameter, because saveSamplingFn writes the same layout at every classifier
// version.
struct SamplingFnOut {
    const CSamplingFn* samplingFn = nullptr;
};

// V does not change the analyzer's own values. It is carried along so that the nested eye
// classifier is written at the same class version as the main ones.
template <unsigned V>
struct ExpressionAnalyzerOut {
    const CExpressionAnalyzer* analyzer = nullptr;
    bool precomputedFeatures = false;
};

template <unsigned V>
struct DetectorOut {
    const DetectorData* data = nullptr;
    // Stored as it stands, and it also decides whether saveDetector writes a second classifier.
    uint32_t numClassifiers = 0;
    bool precomputedFeatures = false;
};

// Writes the members in a fixed order, each version adding to the one before. V is a compile-time
// constant, so each instantiation has one layout: version 2, for example, writes the first four
// values, the two of version 1 and the two output values, then goes straight to featureParams.
// Version 4 has the same members as version 3, and version 6 the same as version 5.
template <class Archive, unsigned V>
void saveClassifier(Archive& ar, const ClassifierOut<V>& out)
{
    const VqIntegralClassifier& c = *out.classifier;
    ar << make_nvp("winSize", c.winSize);
    ar << make_nvp("minStdDevSqrd", c.minStdDevSqrd);
    ar << make_nvp("acceptT", c.acceptT);
    ar << make_nvp("objectT", c.objectT);
    if (V >= 1) {
        ar << make_nvp("samplingStepAdjustment", c.samplingStepAdjustment);
        ar << make_nvp("logisticFit", c.logisticFit);
    }
    if (V >= 2) {
        ar << make_nvp("outputTranslation", c.outputTranslation);
        ar << make_nvp("outputZoom", c.outputZoom);
    }
    if (V >= 3)
        ar << make_nvp("skinToneAnalyzer", c.skinToneAnalyzer);
    // Below version 5 this is false whatever the option says, so an older version always gets the
    // descriptions and has no flag element.
    const bool precomputed = V >= 5 && out.precomputedFeatures;
    if (V >= 5)
        ar << make_nvp("precomputedFeatures", precomputed);
    // The compiled form takes the place of featureParams and brings rejectT with it. The flag just
    // written tells the two layouts apart, so it has to come first. features must be set, since it
    // is dereferenced here.
    if (precomputed) {
        ar << make_nvp("features", *c.features);
        ar << make_nvp("rejectT", c.rejectT);
        return;
    }
    // An empty list is accepted only for a classifier without features. Otherwise the output would
    // lose them, so the write stops, with the values above already in the archive.
    if (c.featureParams.empty() && c.featureCount() > 0)
        throw std::invalid_argument("classifier has no feature descriptions to write");
    ar << make_nvp("featureParams", c.featureParams);
}

template <class Archive>
void saveSamplingFn(Archive& ar, const SamplingFnOut& out)
{
    const CSamplingFn& fn = *out.samplingFn;
    const CScaleDomain& domain = *fn.domain;
    // make_nvp takes its value by reference, so converted or returned values are first put into
    // named constants, here and in saveDetector.
    const uint32_t numScales = static_cast<uint32_t>(domain.numScales);
    ar << make_nvp("numScales", numScales);
    ar << make_nvp("scaleStep", domain.scaleStep);
    // The step has a different name and point type for each kind, and a function of another kind
    // gets no step element. The kind is not stored here: saveDetector writes samplingFnType just
    // before this element.
    if (fn.type() == CSamplingFn::kFixed) {
        const DoublePoint step = fn.fixedStep();
        ar << make_nvp("normalizedStep", step);
    } else if (fn.type() == CSamplingFn::kAdaptive) {
        const IntPoint depth = fn.divisors();
        ar << make_nvp("samplingDepth", depth);
    }
}

template <class Archive, unsigned V>
void saveExpressionAnalyzer(Archive& ar, const ExpressionAnalyzerOut<V>& out)
{
    const CExpressionAnalyzer& e = *out.analyzer;
    ar << make_nvp("eyeClassifierWinSize", e.eyeClassifierWinSize);
    // A window of 0 x 0 stands for "no eye classifier" and ends the element. Both sides must be
    // zero: 0 x 5 goes on and needs a classifier.
    if (e.eyeClassifierWinSize.x == 0 && e.eyeClassifierWinSize.y == 0)
        return;
    if (!e.eyesOpenClassifier)
        throw std::invalid_argument("eye classifier window without an eye classifier");
    const ClassifierOut<V> eye{e.eyesOpenClassifier.get(), out.precomputedFeatures};
    ar << make_nvp("eyesOpenClassifier", eye);
}

template <class Archive, unsigned V>
void saveDetector(Archive& ar, const DetectorOut<V>& out)
{
    const DetectorData& d = *out.data;
    // Checked before the first member is written, because the code below and saveSamplingFn
    // dereference these pointers. The archive header is already out by then.
    if (!d.samplingFn || !d.samplingFn->domain || !d.classifiers[0])
        throw std::invalid_argument("model without sampling function, scales or main classifier");
    ar << make_nvp("name", d.name);
    // The window belongs to the sampling function but is stored on the detector, ahead of the
    // samplingFn element.
    ar << make_nvp("winSize", d.samplingFn->window);
    const int32_t samplingFnType = d.samplingFn->type();
    ar << make_nvp("samplingFnType", samplingFnType);
    const SamplingFnOut fn{d.samplingFn.get()};
    ar << make_nvp("samplingFn", fn);
    ar << make_nvp("preferredImageSize", d.preferredImageSize);
    ar << make_nvp("doScaleFocus", d.doScaleFocus);
    ar << make_nvp("hitAnalyzer", d.hitAnalyzer);
    const ExpressionAnalyzerOut<V> expression{&d.expressionAnalyzer, out.precomputedFeatures};
    ar << make_nvp("expressionAnalyzer", expression);
    ar << make_nvp("numClassifiers", out.numClassifiers);
    const ClassifierOut<V> first{d.classifiers[0].get(), out.precomputedFeatures};
    ar << make_nvp("classifier", first);
    // The first classifier is written even for a stored count of 0. An explicit count of 2 on data
    // without a second classifier throws here, after the first one has been written.
    if (out.numClassifiers > 1) {
        if (!d.classifiers[1])
            throw std::invalid_argument("numClassifiers above 1 without a second classifier");
        const ClassifierOut<V> second{d.classifiers[1].get(), out.precomputedFeatures};
        ar << make_nvp("classifier", second);
    }
}

// V comes first in the parameter list so that callers can name it and leave Archive to be deduced.
template <unsigned V, class Archive>
void writeTree(Archive& ar, const DetectorData& data, const ModelWriteOptions& options)
{
    DetectorOut<V> root;
    root.data = &data;
    // Zero and above is taken literally. A negative option counts the classifiers present, so data
    // with classifiers[1] set gives 2.
    root.numClassifiers = options.numClassifiers >= 0 ? static_cast<uint32_t>(options.numClassifiers)
                                                      : (data.classifiers[1] ? 2u : 1u);
    root.precomputedFeatures = options.precomputedFeatures;
    ar << make_nvp("detector", root);
}

// Boost takes the class version from the type, so the run-time option has to select one of seven
// instantiations. A new version needs a case here as well as its branch in saveClassifier.
template <class Archive>
void writeTreeAtVersion(Archive& ar, const DetectorData& data, const ModelWriteOptions& options)
{
    switch (options.classifierVersion) {
    case 0: writeTree<0>(ar, data, options); break;
    case 1: writeTree<1>(ar, data, options); break;
    case 2: writeTree<2>(ar, data, options); break;
    case 3: writeTree<3>(ar, data, options); break;
    case 4: writeTree<4>(ar, data, options); break;
    case 5: writeTree<5>(ar, data, options); break;
    case 6: writeTree<6>(ar, data, options); break;
    default: throw std::invalid_argument("classifier version outside 0..6");
    }
}

} // namespace

} // namespace DetectionUtils

namespace boost {
namespace serialization {

// Boost calls these overloads when it meets one of the element types. The version argument is
// ignored because V is already part of the type.
template <class Archive, unsigned V>
void serialize(Archive& ar, DetectionUtils::ClassifierOut<V>& out, const unsigned int)
{
    DetectionUtils::saveClassifier(ar, out);
}

template <class Archive>
void serialize(Archive& ar, DetectionUtils::SamplingFnOut& out, const unsigned int)
{
    DetectionUtils::saveSamplingFn(ar, out);
}

template <class Archive, unsigned V>
void serialize(Archive& ar, DetectionUtils::ExpressionAnalyzerOut<V>& out, const unsigned int)
{
    DetectionUtils::saveExpressionAnalyzer(ar, out);
}

template <class Archive, unsigned V>
void serialize(Archive& ar, DetectionUtils::DetectorOut<V>& out, const unsigned int)
{
    DetectionUtils::saveDetector(ar, out);
}

// BOOST_CLASS_VERSION names one concrete type, so the whole family needs a partial specialization.
// Boost stores the number once per archive, ahead of the first object of the class: that is the
// eye classifier if there is one, otherwise the main classifier.
template <unsigned V>
struct version<DetectionUtils::ClassifierOut<V>> {
    typedef mpl::int_<V> type;
    typedef mpl::integral_c_tag tag;
    BOOST_STATIC_CONSTANT(int, value = version::type::value);
};

// Stays 1 for every V. The two element types without a specialization get Boost's default version,
// 0.
template <unsigned V>
struct version<DetectionUtils::DetectorOut<V>> {
    typedef mpl::int_<1> type;
    typedef mpl::integral_c_tag tag;
    BOOST_STATIC_CONSTANT(int, value = version::type::value);
};

} // namespace serialization
} // namespace boost

namespace DetectionUtils {

void writeDetectorModel(std::ostream& out, ModelEncoding encoding, const DetectorData& data,
                        const ModelWriteOptions& options)
{
    if (encoding == ModelEncoding::kXml) {
        // The archive's destructor writes the closing XML tag, so the archive must end with this
        // block, before the flush and the check below.
        boost::archive::xml_oarchive ar(out, 0);
        writeTreeAtVersion(ar, data, options);
    } else {
        eos::portable_oarchive ar(out, options.libraryVersion, 0);
        writeTreeAtVersion(ar, data, options);
    }
    // Buffered bytes may fail only when they are pushed out, so the stream state is tested after
    // the flush.
    out.flush();
    if (!out)
        throw std::runtime_error("model write failed");
}

void writeDetectorModelFile(const std::string& path, const DetectorData& data, const ModelWriteOptions& options)
{
    // Binary mode matters for the portable archive: the default library version 10 is itself a
    // byte 0x0A, which a text stream on Windows would expand to two bytes. An existing file is
    // emptied here, before the model is checked.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot open " + path);
    writeDetectorModel(out, modelEncodingForPath(path), data, options);
}

} // namespace DetectionUtils
