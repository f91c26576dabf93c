/*
 * Turns the stored face list and scene cuts of a medium into face tracks. A request first settles
 * the frame duration, because its inverse is the rate that maps every time in seconds to a frame
 * number. Faces and cuts are then read as frame-numbered data, the faces are linked to successors
 * inside one vector, and the chains are flattened into paths and written to a property list. That
 * list is a member, so the bytes handed to the host belong to the plug-in object and are rewritten
 * by the next request that gets that far.
 */
#include "MORVPlugin/Vexlune/source/FaceGrouping.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "MORVFoundation/private/DataCache.h"
#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/public/MorvError.h"
#include "MORVFoundation/public/PropertyPointer.h"
#include "MORVPlugin/Vexlune/source/FaceRect.h"
#include "MORVPlugin/Vexlune/source/FaceTrackLinking.h"
#include "MORVPlugin/Vexlune/source/FeatureIds.h"
#include "MORVPlugin/api/source/HostServices.h"
#include "MORVPlugin/api/source/PluginHost.h"

namespace MORV {

namespace {

const char* const kGroupingSourceFile = "FaceGrouping.cpp";

// Module-wide: the host receives these addresses and must not free them.
const char* sProvidedFeatures[] = {sMorvZuUidFaceGrouping};
// Both results are fetched again by these ids in DoFeatureAlgorithmRequest, and
// GetRequiredFeatures reports the length of this array as a literal 2, so the three places have to
// change together.
const char* sRequiredFeatures[] = {sMorvPimUidFaceList, sOxvPimUidSceneCuts};

void LogGrouping(int32_t level, int32_t verbosity, const char* text, int line)
{
    DebugLog(false, true, level, 0, verbosity, "%s", kModuleLogName, text, kGroupingSourceFile, line);
}

// A value of the right type is written to out even when it is zero or negative; only the return
// value tells whether it may be used.
bool ReadPositiveSInt64(const PropertyPointer& entry, const char* key, int64_t& out)
{
    PropertyPointer value = entry[key];
    if (!value.IsSInt64())
        return false;
    out = value.AsSInt64();
    return out > 0;
}

const char* const kRequestPrefix = "FaceGroupingPlugin::DoFeatureAlgorithmRequest - ";

// The defaults when no usable options come with the request.
const int32_t kDefaultSkipFrames = 20;
const char* const kDefaultDetectorType = "Detector2.bin";
// The frame duration when the medium tells none: the double just below
// 1001/30000 s (29.97 frames per second).
const double kFallbackFrameDuration = 0.03336666666666666;

void LogRequestProblem(const UTF8String& text, int line)
{
    LogGrouping(kLogLevelError, kLogVerbosityError, (UTF8String(kRequestPrefix) + text).c_str(), line);
}

UTF8String Quoted(const char* key)
{
    return UTF8String("\"") + UTF8String(key) + UTF8String("\"");
}

// Ends the host's progress record when the request leaves, normally or by
// an exception.
class ProgressScope {
public:
    // A null suite is accepted and turns both ends of the scope into no-ops, which covers requests
    // without a host.
    explicit ProgressScope(HostProgressSuite* progress) : mProgress(progress)
    {
        if (mProgress != nullptr)
            ProgressBegin(mProgress);
    }
    ~ProgressScope()
    {
        if (mProgress != nullptr)
            ProgressEnd(mProgress);
    }
    // A copy would end the same progress record a second time.
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    HostProgressSuite* mProgress;
};

// The comparison already rejects NaN, zero and the -1.0 that stands for "not told"; the second
// test is there for infinity.
bool IsUsableDuration(double seconds)
{
    return seconds > 0.0 && std::isfinite(seconds);
}

// The frame duration and the end time of the medium from its basic media
// info (duration -1.0 and end 0.0 without one), the duration falling back
// to the info's item duration and then to 29.97 frames per second.
void ReadMediaTiming(MediaDataSuite* media, double& duration, double& end)
{
    // These presets survive when the info item cannot be read or lacks a key, and -1.0 then fails
    // IsUsableDuration below, which starts the fallbacks.
    duration = -1.0;
    end = 0.0;
    const bool hasInfo = MediaHasData(media, sMorvKwoUidBasicMediaInfo);
    int32_t handle = 0;
    if (hasInfo) {
        handle = MediaOpenData(media, sMorvKwoUidBasicMediaInfo);
        int64_t position = MediaGetFirstPosition(media, &handle);
        DataCache item;
        // The order of the tests matters: the position is checked before it is sought, and the
        // item is read only after the seek succeeded.
        if (position != kMediaNoPosition && MediaSeek(media, &position) && MediaReadItem(media, item.GetSuite())) {
            PropertyList info(item.GetData(), item.GetSize());
            if (info.HasKey("FrameDuration"))
                duration = info["FrameDuration"].AsFloat64();
            if (info.HasKey("AssetEndTime"))
                end = info["AssetEndTime"].AsFloat64();
        }
    }
    if (!IsUsableDuration(duration)) {
        // The handle is opened only when the medium has the info, so without it the item duration
        // is not asked for and the fixed fallback applies.
        duration = hasInfo ? MediaGetItemDuration(media, &handle) : -1.0;
        if (!IsUsableDuration(duration))
            duration = kFallbackFrameDuration;
    }
}

// floor(rate x seconds + 0.5) as a frame number, held to the i32 range;
// false when it is not a number.
bool FrameAtTime(double rate, double seconds, int32_t& frame)
{
    // Rounds to the nearest frame, so a time a little below a frame's exact start still lands on
    // that frame: at 29.97 frames per second, 2.0 s gives 59.94 + 0.5 = 60.44, hence frame 60,
    // where plain truncation would give 59.
    const double value = std::floor(rate * seconds + 0.5);
    // NaN has to leave here, since it would fail both range comparisons below and reach the
    // integer cast, which is undefined for it.
    if (std::isnan(value))
        return false;
    // The limits are compared as doubles before the cast, because casting a double outside the i32
    // range is undefined.
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        frame = std::numeric_limits<int32_t>::min();
    else if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        frame = std::numeric_limits<int32_t>::max();
    else
        frame = static_cast<int32_t>(value);
    return true;
}

// The cut frames of the scene-cut result and the frame after the medium's
// last one.
CutMap ReadCutMap(const PropertyList& sceneCuts, double rate, double end, double duration)
{
    CutMap cuts;
    // The shots are taken from the first entry of the result; an empty result has no entry to
    // index.
    const PropertyPointer shots = sceneCuts.GetCount() > 0 ? sceneCuts[0] : PropertyPointer(-1, nullptr);
    if (shots.IsContainer()) {
        const int32_t count = shots.GetCount();
        for (int32_t i = 0; i < count; ++i)
            cuts[shots[i]["frame"].AsSInt32()] = true;
    }
    // One duration past the end time gives the closing mark: at 25 frames per second with an end
    // of 10.0 s, 25 x 10.04 + 0.5 = 251.5 becomes frame 251.
    int32_t endFrame = 0;
    if (FrameAtTime(rate, end + duration, endFrame))
        cuts[endFrame] = true;
    return cuts;
}

// The faces of the face list in its order, with their frame numbers; boxes
// of all zeros are left out.
std::vector<FrameFace> ReadFaces(const PropertyList& faceList, double rate)
{
    std::vector<FrameFace> faces;
    const int32_t entries = faceList.GetCount();
    for (int32_t i = 0; i < entries; ++i) {
        const PropertyPointer entry = faceList[i];
        const double timeCode = entry["timecode"].AsFloat64();
        PropertyList rects;
        // An entry whose rectangles cannot be fetched is logged and skipped, and the remaining
        // entries are still read.
        if (!entry["allRects"].GetNodeContentShallow(rects)) {
            LogGrouping(kLogLevelError, kLogVerbosityError,
                        "ASSERT FAILED: resultFaces[faceEntryNumber][\"allRects\"].GetNodeContentShallow(tempNode)",
                        758);
            continue;
        }
        int32_t frame = 0;
        // The time belongs to the entry, so all its rectangles share one frame number.
        if (!FrameAtTime(rate, timeCode, frame))
            continue; // a time that is not a number places no face
        const int32_t count = rects.GetCount();
        for (int32_t j = 0; j < count; ++j) {
            const PropertyPointer rect = rects[j];
            const int32_t blx = rect["blx"].AsSInt32();
            const int32_t bly = rect["bly"].AsSInt32();
            const int32_t trx = rect["trx"].AsSInt32();
            const int32_t try_ = rect["try"].AsSInt32();
            const double angle = rect["angle"].AsFloat64();
            const double confidence = rect["confidence"].AsFloat64();
            const int32_t detectorID = rect["detectorID"].AsSInt32();
            if (blx == 0 && bly == 0 && trx == 0 && try_ == 0)
                continue;
            faces.emplace_back(timeCode, frame, blx, bly, trx, try_, angle, confidence, detectorID);
        }
    }
    return faces;
}

// "SkipFrames" and "DetectorType" of the chosen option list; the values
// stay as they are when the list lacks them.
void ReadOptions(const PropertyList& options, int32_t& skipFrames, UTF8String& detectorType)
{
    // An empty list is reported once here instead of once per option.
    if (options.GetDataUsed() == 0) {
        LogRequestProblem("no inputs", 810);
        return;
    }
    // The two options are checked independently: a missing or wrongly typed one is logged and
    // keeps its default while the other can still be taken.
    const PropertyPointer skip = options["SkipFrames"];
    if (!skip.IsValid())
        LogRequestProblem(UTF8String("inputs don t have property ") + Quoted("SkipFrames"), 815);
    else if (!skip.IsSInt32())
        LogRequestProblem(UTF8String("inputs property ") + Quoted("SkipFrames") + " is not of type Int32", 817);
    else
        skipFrames = skip.AsSInt32();
    // An empty string passes here and replaces the default; the request refuses it afterwards.
    const PropertyPointer type = options["DetectorType"];
    if (!type.IsValid())
        LogRequestProblem(UTF8String("inputs don t have property ") + Quoted("DetectorType"), 822);
    else if (!type.IsString())
        LogRequestProblem(UTF8String("inputs property ") + Quoted("DetectorType") + " is not of type String", 824);
    else
        detectorType = UTF8String(type.GetString());
}

} // namespace

int32_t ReadRational(PropertyList& list, const char* key, RationalTime& out, UTF8String& error)
{
    PropertyPointer entry = list[key];
    if (entry.IsValid() && entry.IsContainer() && entry.GetCount() >= 1) {
        PropertyPointer first = entry[0];
        int64_t nom = 0;
        int64_t denom = 0;
        // Both numbers go into locals first, so a good "Nom" followed by a bad "Denom" leaves out
        // untouched.
        if (first.IsContainer() && ReadPositiveSInt64(first, "Nom", nom) && ReadPositiveSInt64(first, "Denom", denom)) {
            out.SetValue(nom);
            out.SetScale(denom);
            return kMorvSuccess;
        }
    }
    error = UTF8String("Cannot read: \"") + UTF8String(key) + UTF8String("\" from property list");
    return kMorvBadArgument;
}

// The base class receives the address of the parameter template, which stays valid because the
// template is a function-local static.
FaceGroupingPlugin::FaceGroupingPlugin()
    : FeaturePlugin(&GetParameterTemplate(), GetResultTemplate(), -1)
    , mFrameRate(-1.0)
    , mResult(GetResultTemplate())
{
}

FaceGroupingPlugin::~FaceGroupingPlugin() {}

const PropertyList& FaceGroupingPlugin::GetParameterTemplate()
{
    // The trailing arguments must match the %i and %s of the format in order and type. The keys
    // are the ones ReadOptions looks up, while the defaults of a request come from
    // kDefaultSkipFrames and kDefaultDetectorType.
    static const PropertyList sParameterTemplate("%n%[SkipFrames%iDetectorType%s%]", -1, "dummy");
    return sParameterTemplate;
}

const PropertyList& FaceGroupingPlugin::GetResultTemplate()
{
    static const PropertyList sResultTemplate("faces%a%[%]");
    return sResultTemplate;
}

void FaceGroupingPlugin::GetProvidedFeatures(const char*** outFrameIds, int32_t* outFrameCount,
                                             const char*** outRequestIds, int32_t* outRequestCount)
{
    *outFrameIds = nullptr;
    *outFrameCount = 0;
    *outRequestIds = sProvidedFeatures;
    *outRequestCount = 1;
}

// The frame id pointer is left unwritten, so a caller has to go by the frame count of 0.
void FaceGroupingPlugin::GetRequiredFeatures(const char*** /*outFrameIds*/, int32_t* outFrameCount,
                                             const char*** outRequestIds, int32_t* outRequestCount)
{
    *outFrameCount = 0;
    *outRequestIds = sRequiredFeatures;
    *outRequestCount = 2;
}

int32_t FaceGroupingPlugin::SelectFrameFormat(PropertyList** formats, int32_t count)
{
    // A negative choice is passed on before it could be used as an index into formats.
    const int32_t chosen = FeaturePlugin::SelectFrameFormat(formats, count);
    if (chosen < 0)
        return chosen;
    RationalTime rate = MakeDefaultFrameRate();
    UTF8String error;
    // ReadRational accepts only a scale above 0, so the division is defined; 30000 over 1001 gives
    // about 29.97. On failure mFrameRate keeps its former value and only a note is logged.
    if (ReadRational(*formats[chosen], "framerate", rate, error) == kMorvSuccess)
        mFrameRate = static_cast<double>(rate.GetValue()) / static_cast<double>(rate.GetScale());
    else
        LogGrouping(kLogLevelNote, kLogVerbosityNote, error.c_str(), 174);
    return chosen;
}

int32_t FaceGroupingPlugin::DoFeatureAlgorithmRequest(const char* featureId, MediaDataSuite* media,
                                                      const void* parameterBytes, int32_t parameterSize,
                                                      void** outResultBytes, int32_t* outResultSize,
                                                      PluginHost* host)
{
    // A different feature id is only logged; the request carries on as a grouping request.
    if (featureId == nullptr || std::strcmp(sMorvZuUidFaceGrouping, featureId) != 0)
        LogGrouping(kLogLevelError, kLogVerbosityError,
                    "ASSERT FAILED: 0 == strcmp(sMorvZuUidFaceGrouping, inFeatureUid)", 655);
    if (!MediaHasData(media, sOxvKwoUidHsvHistogram) || !MediaHasData(media, sMorvKwoUidFaces)) {
        *outResultBytes = nullptr;
        *outResultSize = 0;
        return kMorvFeaturesUnavailable;
    }
    // Opened before the real work so that every later exit closes the record, including the
    // exception for an empty detector type.
    ProgressScope progress(host != nullptr ? host->GetProgressStatusSuite(nullptr) : nullptr);

    // The stored results of the scene cuts and of the face list; a result
    // the host does not fill stays empty.
    PropertyList cutParameters;
    PropertyList sceneCuts;
    PropertyList faceListParameters;
    PropertyList faceList;
    if (host != nullptr) {
        host->GetFeatureResult(sOxvPimUidSceneCuts, cutParameters, sceneCuts);
        host->GetFeatureResult(sMorvPimUidFaceList, faceListParameters, faceList);
    }

    double duration = 0.0;
    double end = 0.0;
    ReadMediaTiming(media, duration, end);
    // ReadMediaTiming leaves a duration above 0, so this division is defined. The result replaces
    // any rate that SelectFrameFormat stored.
    mFrameRate = 1.0 / duration;

    const CutMap cuts = ReadCutMap(sceneCuts, mFrameRate, end, duration);
    std::vector<FrameFace> faces = ReadFaces(faceList, mFrameRate);

    // The options the faces feature ran with, else the request's own.
    int32_t skipFrames = kDefaultSkipFrames;
    UTF8String detectorType(kDefaultDetectorType);
    // Without request parameters the defaults stand, and the host is not asked for the options of
    // the faces feature either.
    if (parameterBytes != nullptr && parameterSize != 0) {
        PropertyList faceParameters;
        if (host != nullptr && host->GetFeatureParameters(sMorvKwoUidFaces, faceParameters) == kMorvSuccess) {
            ReadOptions(faceParameters, skipFrames, detectorType);
        } else {
            const PropertyList requestParameters(parameterBytes, parameterSize);
            ReadOptions(requestParameters, skipFrames, detectorType);
        }
    }
    // The default is not empty, so this is reached only through an option list that holds an empty
    // string.
    if (detectorType.IsEmpty())
        throw std::runtime_error(std::string(kRequestPrefix) + "empty \"DetectorType\"");
    const int32_t detectorIndex = DetectorIndexOf(detectorType.c_str());

    // From here on the vector must not grow or be reordered, because the chains are followed
    // through pointers from face to face.
    LinkNextFaces(faces, cuts, skipFrames, detectorIndex);
    ExtendPaths(faces, cuts, skipFrames);

    FacePathList paths;
    BuildFacePaths(paths, faces);
    WriteFacePaths(mResult, paths);
    *outResultBytes = const_cast<void*>(mResult.GetData());
    *outResultSize = mResult.GetDataUsed();
    return kMorvSuccess;
}

void BuildFacePaths(FacePathList& paths, const std::vector<FrameFace>& faces)
{
    for (const FrameFace& head : faces) {
        // Only the start of a chain opens a path. With A linked to B, B to C, and D alone, A
        // yields one path of three faces, B and C are passed over for having a predecessor, and D
        // appears in no path.
        if (!head.hasNext || head.hasPrev)
            continue;
        FacePath path;
        // Every link leads to a face of a later frame: a chain holds at most
        // all of them.
        const FrameFace* face = &head;
        // The counter caps the walk at the number of faces, so it ends even if the links formed a
        // loop.
        for (size_t n = 0; face != nullptr && n < faces.size(); ++n) {
            // Only the TimedFace part is copied, which leaves the path independent of the vector
            // it was built from.
            const TimedFace& timed = *face;
            path.faces.push_back(timed);
            face = face->hasNext ? face->next : nullptr;
        }
        paths.paths.push_back(path);
    }
}

void WriteFacePaths(PropertyList& result, const FacePathList& paths)
{
    // The list is reused from request to request, so the paths of the former one have to go first;
    // without any path the result stays empty.
    result.Clear();
    for (const FacePath& path : paths.paths) {
        result.BeginNode("facePath");
        result.BeginNode("allRects");
        for (const TimedFace& face : path.faces) {
            // Opens the container of one face, which the EndNode after the last field closes; the
            // two EndNode calls after the loop close "allRects" and then "facePath".
            BeginRectsEntry(result, face.blx, face.bly, face.trx, face.try_);
            result.AddFloat64("angle", face.angle);
            result.AddFloat64("confidence", face.confidence);
            // The key is spelled "timeCode" here, while ReadFaces takes the time from "timecode"
            // in the face list.
            result.AddFloat64("timeCode", face.timeCode);
            result.EndNode();
        }
        result.EndNode();
        result.EndNode();
    }
}

} // namespace MORV
