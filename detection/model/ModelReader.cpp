// The model tree reader: one reading routine per class of the tree, used
// with both the portable binary archive and the XML archive.
#include "detection/model/ModelReader.h"

#include <cctype>
#include <istream>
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

using boost::serialization::make_nvp;

template <class Archive>
void loadSamplingFnWrapper(Archive& ar, CSamplingFnWrapper& w, unsigned)
{
    CSamplingFn& fn = *CSamplingFnPtr(w.samplingFn);   // "Dereferencing NULL" without one
    uint32_t numScales = 0;
    double scaleStep = 0.0;
    ar >> make_nvp("numScales", numScales);
    ar >> make_nvp("scaleStep", scaleStep);
    // The domain is allocated from these: refuse them before.
    checkScaleDomainSettings(numScales, scaleStep);
    if (fn.type() == CSamplingFn::kFixed) {
        ar >> make_nvp("normalizedStep", static_cast<CFixedSamplingFn&>(fn).fixedStepValue);
    } else if (fn.type() == CSamplingFn::kAdaptive) {
        ar >> make_nvp("samplingDepth", static_cast<CAdaptiveSamplingFn&>(fn).divisorValues);
    }
    w.domain = fn.domain;
    if (!w.domain) {
        w.domain = CScaleDomainPtr(new CScaleDomain(scaleStep, static_cast<int32_t>(numScales)));
        fn.domain = w.domain;
    }
    fn.computeScaleDistribution(w.domain);
}

template <class Archive>
void loadClassifierWrapper(Archive& ar, VqIntegralClassifierWrapper& w, unsigned version)
{
    VqIntegralClassifier& c = *QelPtr<VqIntegralClassifier>(w.classifier);
    ar >> make_nvp("winSize", c.winSize);
    checkWindowSize(c.winSize, "classifier window");
    ar >> make_nvp("minStdDevSqrd", c.minStdDevSqrd);
    ar >> make_nvp("acceptT", c.acceptT);
    ar >> make_nvp("objectT", c.objectT);
    if (version >= 1) {
        ar >> make_nvp("samplingStepAdjustment", c.samplingStepAdjustment);
        ar >> make_nvp("logisticFit", c.logisticFit);
    }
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
        ar >> make_nvp("outputTranslation", c.outputTranslation);
        ar >> make_nvp("outputZoom", c.outputZoom);
    }
    if (version >= 3) {
        ar >> make_nvp("skinToneAnalyzer", c.skinToneAnalyzer);
        c.skinToneAnalyzer.window = c.winSize;
    }
    if (version >= 5)
        ar >> make_nvp("precomputedFeatures", w.precomputedFeatures);

    c.domain = w.domain;
    const CScaleDomain& domain = *c.domain;
    if (w.precomputedFeatures) {
        ar >> make_nvp("features", *c.features);
        ar >> make_nvp("rejectT", c.rejectT);
        return;
    }
    ar >> make_nvp("featureParams", c.featureParams);
    // Compilation allocates one record per feature and scale: bound it first.
    checkFeatureCount(c.featureParams.size(), domain.scales.size());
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
    ar >> make_nvp("eyeClassifierWinSize", e.eyeClassifierWinSize);
    if (e.eyeClassifierWinSize.x == 0 && e.eyeClassifierWinSize.y == 0)
        return;
    e.eyesOpenClassifier = VqIntegralClassifier::create();
    VqIntegralClassifierWrapper w;
    w.classifier = e.eyesOpenClassifier.get();
    w.domain = CScaleDomainPtr(new CScaleDomain(1.0, 1));
    ar >> make_nvp("eyesOpenClassifier", w);
}

template <class Archive>
void loadObjectDetectorWrapper(Archive& ar, CObjectDetectorWrapper& w, unsigned)
{
    DetectorData& d = *w.target;
    ar >> make_nvp("name", d.name);
    ar >> make_nvp("winSize", w.winSize);
    checkWindowSize(w.winSize, "detector window");
    int32_t samplingFnType = 0;
    ar >> make_nvp("samplingFnType", samplingFnType);
    d.samplingFnType = samplingFnType;
    d.samplingFn = makeSamplingFn(samplingFnType, w.winSize);
    CSamplingFnWrapper sw;
    sw.samplingFn = d.samplingFn.get();
    ar >> make_nvp("samplingFn", sw);
    ar >> make_nvp("preferredImageSize", d.preferredImageSize);
    ar >> make_nvp("doScaleFocus", d.doScaleFocus);
    ar >> make_nvp("hitAnalyzer", d.hitAnalyzer);
    ar >> make_nvp("expressionAnalyzer", d.expressionAnalyzer);
    ar >> make_nvp("numClassifiers", w.numClassifiers);

    VqIntegralClassifier& first = *d.classifiers[0];
    first.logisticFit = DoublePoint(-155.5, 300.0);
    first.samplingStepAdjustment = DoublePoint(1.0, 1.0);
    VqIntegralClassifierWrapper cw;
    cw.classifier = &first;
    cw.domain = d.samplingFn->domain;
    ar >> make_nvp("classifier", cw);

    if (w.numClassifiers > 1) {
        d.classifiers[1] = VqIntegralClassifier::create();
        VqIntegralClassifier& second = *d.classifiers[1];
        second.logisticFit = DoublePoint(-192.8, 375.32);
        second.samplingStepAdjustment = DoublePoint(1.0, 1.0);
        VqIntegralClassifierWrapper cw2;
        cw2.classifier = &second;
        cw2.domain = d.samplingFn->domain;
        ar >> make_nvp("classifier", cw2);

        d.classifiers[2] = VqIntegralClassifier::copy(second);
        d.classifiers[2]->features = boost::make_shared<VqIntegralClassifier::ScaleFeatureLists>(*second.features);
        d.classifiers[2]->mirror();
    }
}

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
    const std::streampos start = in.tellg();
    if (start == std::streampos(-1))
        throw boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error);
    static const std::string kEnd = "</boost_serialization>";
    std::string rest;
    char c;
    while (rest.size() < kEnd.size() && in.get(c)) {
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

} // namespace

void readDetectorModel(std::istream& in, ModelEncoding encoding, DetectorData& target)
{
    CObjectDetectorWrapper root;
    root.target = &target;
    if (encoding == ModelEncoding::kXml) {
        boost::archive::xml_iarchive ar(in, 0);
        ar >> make_nvp("detector", root);
        checkXmlArchiveEnd(in);
    } else {
        eos::portable_iarchive ar(in, 0);
        ar >> make_nvp("detector", root);
    }
    validateDetectorData(target);
}

} // namespace DetectionUtils
