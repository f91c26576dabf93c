// The model tree's serialisation routines, one per class, written against the
// Boost archive interface and shared by the readers (portable binary and XML)
// and the writers of models/writers. Value types have one symmetric routine;
// the classes whose reading makes objects (the three wrappers and the
// expression analyzer) have a load routine here and are written by element
// types of the writers.
//
// Class information (a preamble at the first object of a class) is carried by
// the wrappers, the analyzers, skin-tone samples, compiled features and the
// sequences of descriptions, compiled features and samples, all at class
// version 0 except the root (1) and the classifier element (5). Points, the
// rectangle, feature descriptions, the degree angle and f32 sequences are
// written in place.
//
// Sequences: count, item version (library version above 3), items. Reading
// never allocates for a count up front: items are appended as they are read,
// so a hostile count runs out of input instead of memory.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include <boost/serialization/binary_object.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/level.hpp>
#include <boost/serialization/library_version_type.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/serialization.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "detection/base/DegreeAngle.h"
#include "detection/base/Geometry.h"
#include "detection/cascade/FeatureParams.h"
#include "detection/cascade/VqIntegralFeature.h"
#include "detection/model/CObjectDetectorWrapper.h"
#include "detection/model/CSamplingFnWrapper.h"
#include "detection/model/VqIntegralClassifierWrapper.h"
#include "detection/model/portable_iarchive.h"
#include "detection/refinement/CExpressionAnalyzer.h"
#include "detection/refinement/CHitAnalyzer.h"
#include "detection/skintone/CSkinToneAnalyzer.h"
#include "detection/skintone/CSkinToneSample.h"

namespace DetectionUtils {

// The name of an element as the archives are handed it. Boost's XML archive
// compares the closing tag it read with the expected name by reading that
// name at the length of the tag, so a long tag would read past a short
// name's literal: every name is handed out as a copy in a zero-filled block
// of kMaxElementNameLength + 1 bytes, and the XML reader refuses closing tags
// longer than that before the archive reads them.
constexpr size_t kMaxElementNameLength = 63;

inline const char* paddedElementName(const char* name)
{
    static std::mutex lock;
    static std::map<std::string, std::array<char, kMaxElementNameLength + 1>> names;
    const size_t length = std::strlen(name);
    if (length > kMaxElementNameLength)
        return name;
    std::lock_guard<std::mutex> guard(lock);
    std::array<char, kMaxElementNameLength + 1>& padded = names[name];
    if (padded[0] == '\0')
        std::memcpy(padded.data(), name, length);
    return padded.data();
}

template <class T>
const boost::serialization::nvp<T> element(const char* name, T& value)
{
    return boost::serialization::nvp<T>(paddedElementName(name), value);
}

// Reading routines of the classes whose reading makes objects (defined by the
// reader). The writers write these elements through element types of their
// own that store the same values under the same names.
template <class Archive> void loadObjectDetectorWrapper(Archive& ar, CObjectDetectorWrapper& w, unsigned version);
template <class Archive> void loadSamplingFnWrapper(Archive& ar, CSamplingFnWrapper& w, unsigned version);
template <class Archive> void loadClassifierWrapper(Archive& ar, VqIntegralClassifierWrapper& w, unsigned version);
template <class Archive> void loadExpressionAnalyzer(Archive& ar, CExpressionAnalyzer& e, unsigned version);

// Bytes left in the input when the archive knows it.
inline uint64_t inputBytesLeft(const eos::portable_iarchive& ar) { return ar.remaining(); }
template <class Archive>
uint64_t inputBytesLeft(const Archive&) { return std::numeric_limits<uint64_t>::max(); }

template <class Archive>
unsigned archiveLibraryVersion(const Archive& ar)
{
    return static_cast<unsigned>(ar.get_library_version());
}

template <class Archive, class T>
void loadSequence(Archive& ar, std::vector<T>& v)
{
    boost::serialization::collection_size_type count(0);
    ar >> DetectionUtils::element("count", count);
    if (archiveLibraryVersion(ar) > 3) {
        boost::serialization::item_version_type itemVersion(0);
        ar >> DetectionUtils::element("item_version", itemVersion);
    }
    // Every item takes at least one byte.
    const uint64_t n = static_cast<std::size_t>(count);
    if (n > inputBytesLeft(ar))
        throw boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error);
    v.clear();
    v.reserve(static_cast<std::size_t>(std::min<uint64_t>(n, 1024)));
    for (uint64_t i = 0; i < n; ++i) {
        T item{};
        ar >> DetectionUtils::element("item", item);
        v.push_back(std::move(item));
        // The archive tracks loaded objects by address: it is told where the
        // element now lives (the moved-from item is only named by its address).
        ar.reset_object_address(&v.back(), &item); // NOLINT(bugprone-use-after-move)
    }
}

template <class Archive, class T>
void saveSequence(Archive& ar, const std::vector<T>& v)
{
    const boost::serialization::collection_size_type count(v.size());
    ar << DetectionUtils::element("count", count);
    if (archiveLibraryVersion(ar) > 3) {
        const boost::serialization::item_version_type itemVersion(0);
        ar << DetectionUtils::element("item_version", itemVersion);
    }
    for (const T& item : v)
        ar << DetectionUtils::element("item", item);
}

template <class Archive, class T>
void serializeSequence(Archive& ar, std::vector<T>& v)
{
    if constexpr (Archive::is_loading::value)
        loadSequence(ar, v);
    else
        saveSequence(ar, v);
}

} // namespace DetectionUtils

namespace boost {
namespace serialization {

template <class Archive, class T>
void serialize(Archive& ar, boost::gil::point<T>& p, const unsigned int)
{
    ar & DetectionUtils::element("x", p.x);
    ar & DetectionUtils::element("y", p.y);
}

template <class Archive>
void serialize(Archive& ar, DetectionUtils::IntRect& r, const unsigned int)
{
    ar & DetectionUtils::element("xMin", r.x0);
    ar & DetectionUtils::element("yMin", r.y0);
    ar & DetectionUtils::element("xMax", r.x1);
    ar & DetectionUtils::element("yMax", r.y1);
}

template <class Archive>
void serialize(Archive& ar, DetectionUtils::FeatureParams& f, const unsigned int)
{
    ar & DetectionUtils::element("alpha", f.alpha);
    ar & DetectionUtils::element("threshold", f.threshold);
    ar & DetectionUtils::element("parity", f.parity);
    ar & DetectionUtils::element("bounds", f.bounds);
    ar & DetectionUtils::element("type", f.type);
    ar & DetectionUtils::element("rejectT", f.rejectT);
}

template <class Archive>
void serialize(Archive& ar, DetectionUtils::DegreeAngle& a, const unsigned int)
{
    double degrees = a.radians / DetectionUtils::kRadiansPerDegree;
    ar & DetectionUtils::element("degangle", degrees);
    if constexpr (Archive::is_loading::value)
        a.radians = degrees * DetectionUtils::kRadiansPerDegree;
}

template <class Archive>
void serialize(Archive& ar, DetectionUtils::VqIntegralFeature& f, const unsigned int)
{
    binary_object raw = make_binary_object(&f, sizeof f);
    ar & DetectionUtils::element("feature", raw);
}

template <class Archive>
void serialize(Archive& ar, DetectionUtils::CSkinToneSample& s, const unsigned int)
{
    ar & DetectionUtils::element("p", s.p);
    ar & DetectionUtils::element("mean", s.mean);
    ar & DetectionUtils::element("std", s.std);
    ar & DetectionUtils::element("step", s.step);
    ar & DetectionUtils::element("logLikelihood", s.logLikelihood);
}

template <class Archive>
void serialize(Archive& ar, DetectionUtils::CSkinToneAnalyzer& a, const unsigned int)
{
    ar & DetectionUtils::element("numToDiscard", a.numToDiscard);
    ar & DetectionUtils::element("offset", a.offset);
    ar & DetectionUtils::element("weight", a.weight);
    ar & DetectionUtils::element("skinSamples", a.samples);
}

template <class Archive>
void serialize(Archive& ar, DetectionUtils::CHitAnalyzer& h, const unsigned int)
{
    ar & DetectionUtils::element("rotContext", h.rotContext);
    DetectionUtils::DegreeAngle angle{h.rotAngle};
    ar & DetectionUtils::element("rotAngle", angle);
    h.rotAngle = angle.radians;
    ar & DetectionUtils::element("scaleStep", h.scaleStep);
    ar & DetectionUtils::element("numScaleSteps", h.numScaleSteps);
    ar & DetectionUtils::element("numRotSteps", h.numRotSteps);
}

template <class Archive>
void serialize(Archive& ar, std::vector<float>& v, const unsigned int)
{
    DetectionUtils::serializeSequence(ar, v);
}

template <class Archive>
void serialize(Archive& ar, std::vector<DetectionUtils::FeatureParams>& v, const unsigned int)
{
    DetectionUtils::serializeSequence(ar, v);
}

template <class Archive>
void serialize(Archive& ar, std::vector<DetectionUtils::VqIntegralFeature>& v, const unsigned int)
{
    DetectionUtils::serializeSequence(ar, v);
}

template <class Archive>
void serialize(Archive& ar, std::vector<std::vector<DetectionUtils::VqIntegralFeature>>& v, const unsigned int)
{
    DetectionUtils::serializeSequence(ar, v);
}

template <class Archive>
void serialize(Archive& ar, std::vector<DetectionUtils::CSkinToneSample>& v, const unsigned int)
{
    DetectionUtils::serializeSequence(ar, v);
}

// The arguments are a type and a function's name, which parentheses would break.
#define VEXLUNE_LOAD_ONLY(Type, load)                                               \
    template <class Archive>                                                        \
    void serialize(Archive& ar, Type& t, const unsigned int version) /* NOLINT(bugprone-macro-parentheses) */ \
    {                                                                               \
        static_assert(Archive::is_loading::value, "written by the writers' element types"); \
        DetectionUtils::load(ar, t, version);                                       \
    }

VEXLUNE_LOAD_ONLY(DetectionUtils::CObjectDetectorWrapper, loadObjectDetectorWrapper)
VEXLUNE_LOAD_ONLY(DetectionUtils::CSamplingFnWrapper, loadSamplingFnWrapper)
VEXLUNE_LOAD_ONLY(DetectionUtils::VqIntegralClassifierWrapper, loadClassifierWrapper)
VEXLUNE_LOAD_ONLY(DetectionUtils::CExpressionAnalyzer, loadExpressionAnalyzer)

#undef VEXLUNE_LOAD_ONLY

} // namespace serialization
} // namespace boost

// Written in place, without class information, never tracked.
BOOST_CLASS_IMPLEMENTATION(boost::gil::point<int32_t>, object_serializable)
BOOST_CLASS_TRACKING(boost::gil::point<int32_t>, track_never)
BOOST_CLASS_IMPLEMENTATION(boost::gil::point<double>, object_serializable)
BOOST_CLASS_TRACKING(boost::gil::point<double>, track_never)
BOOST_CLASS_IMPLEMENTATION(DetectionUtils::IntRect, object_serializable)
BOOST_CLASS_TRACKING(DetectionUtils::IntRect, track_never)
BOOST_CLASS_IMPLEMENTATION(DetectionUtils::FeatureParams, object_serializable)
BOOST_CLASS_TRACKING(DetectionUtils::FeatureParams, track_never)
BOOST_CLASS_IMPLEMENTATION(DetectionUtils::DegreeAngle, object_serializable)
BOOST_CLASS_TRACKING(DetectionUtils::DegreeAngle, track_never)
BOOST_CLASS_IMPLEMENTATION(std::vector<float>, object_serializable)
BOOST_CLASS_TRACKING(std::vector<float>, track_never)

// Class information; the versions a writer of the current format stores.
BOOST_CLASS_VERSION(DetectionUtils::CObjectDetectorWrapper, 1)
BOOST_CLASS_VERSION(DetectionUtils::CSamplingFnWrapper, 0)
BOOST_CLASS_VERSION(DetectionUtils::CHitAnalyzer, 0)
BOOST_CLASS_VERSION(DetectionUtils::CExpressionAnalyzer, 0)
BOOST_CLASS_VERSION(DetectionUtils::CSkinToneAnalyzer, 0)
BOOST_CLASS_VERSION(DetectionUtils::CSkinToneSample, 0)
BOOST_CLASS_VERSION(DetectionUtils::VqIntegralFeature, 0)

// The classifier element is written at version 5 by the writers' own element
// types; the reader accepts any stored version and reads one above 5 like 5.
namespace boost {
namespace serialization {
template <>
struct version<DetectionUtils::VqIntegralClassifierWrapper> {
    typedef mpl::int_<std::numeric_limits<int>::max() - 1> type;
    typedef mpl::integral_c_tag tag;
    BOOST_STATIC_CONSTANT(int, value = version::type::value);
};
} // namespace serialization
} // namespace boost
