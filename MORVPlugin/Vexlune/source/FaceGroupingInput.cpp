#include "MORVPlugin/Vexlune/source/FaceGroupingInput.h"

#include <cmath>
#include <limits>

#include "MORVFoundation/private/DataCache.h"
#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/public/MorvError.h"
#include "MORVFoundation/public/PropertyPointer.h"
#include "MORVPlugin/Vexlune/source/FaceGroupingLog.h"
#include "MORVPlugin/Vexlune/source/FeatureIds.h"
#include "MORVPlugin/api/source/HostServices.h"

namespace MORV {

namespace {

bool ReadPositiveSInt64(const PropertyPointer& entry, const char* key, int64_t& out)
{
    PropertyPointer value = entry[key];
    if (!value.IsSInt64())
        return false;
    out = value.AsSInt64();
    return out > 0;
}

// The frame duration when the medium tells none: the double just below
// 1001/30000 s (29.97 frames per second).
const double kFallbackFrameDuration = 0.03336666666666666;

UTF8String Quoted(const char* key)
{
    return UTF8String("\"") + UTF8String(key) + UTF8String("\"");
}

bool IsUsableDuration(double seconds)
{
    return seconds > 0.0 && std::isfinite(seconds);
}

// floor(rate x seconds + 0.5) as a frame number, held to the i32 range;
// false when it is not a number.
bool FrameAtTime(double rate, double seconds, int32_t& frame)
{
    const double value = std::floor(rate * seconds + 0.5);
    if (std::isnan(value))
        return false;
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        frame = std::numeric_limits<int32_t>::min();
    else if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        frame = std::numeric_limits<int32_t>::max();
    else
        frame = static_cast<int32_t>(value);
    return true;
}

} // namespace

void ReadMediaTiming(MediaDataSuite* media, double& duration, double& end)
{
    duration = -1.0;
    end = 0.0;
    const bool hasInfo = MediaHasData(media, sMorvKwoUidBasicMediaInfo);
    int32_t handle = 0;
    if (hasInfo) {
        handle = MediaOpenData(media, sMorvKwoUidBasicMediaInfo);
        int64_t position = MediaGetFirstPosition(media, &handle);
        DataCache item;
        if (position != kMediaNoPosition && MediaSeek(media, &position) && MediaReadItem(media, item.GetSuite())) {
            PropertyList info(item.GetData(), item.GetSize());
            if (info.HasKey("FrameDuration"))
                duration = info["FrameDuration"].AsFloat64();
            if (info.HasKey("AssetEndTime"))
                end = info["AssetEndTime"].AsFloat64();
        }
    }
    if (!IsUsableDuration(duration)) {
        duration = hasInfo ? MediaGetItemDuration(media, &handle) : -1.0;
        if (!IsUsableDuration(duration))
            duration = kFallbackFrameDuration;
    }
}

CutMap ReadCutMap(const PropertyList& sceneCuts, double rate, double end, double duration)
{
    CutMap cuts;
    const PropertyPointer shots = sceneCuts.GetCount() > 0 ? sceneCuts[0] : PropertyPointer(-1, nullptr);
    if (shots.IsContainer()) {
        const int32_t count = shots.GetCount();
        for (int32_t i = 0; i < count; ++i)
            cuts[shots[i]["frame"].AsSInt32()] = true;
    }
    int32_t endFrame = 0;
    if (FrameAtTime(rate, end + duration, endFrame))
        cuts[endFrame] = true;
    return cuts;
}

std::vector<FrameFace> ReadFaces(const PropertyList& faceList, double rate)
{
    std::vector<FrameFace> faces;
    const int32_t entries = faceList.GetCount();
    for (int32_t i = 0; i < entries; ++i) {
        const PropertyPointer entry = faceList[i];
        const double timeCode = entry["timecode"].AsFloat64();
        PropertyList rects;
        if (!entry["allRects"].GetNodeContentShallow(rects)) {
            LogGrouping(kLogLevelError, kLogVerbosityError,
                        "ASSERT FAILED: resultFaces[faceEntryNumber][\"allRects\"].GetNodeContentShallow(tempNode)",
                        758);
            continue;
        }
        int32_t frame = 0;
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

void ReadGroupingOptions(const PropertyList& options, int32_t& skipFrames, UTF8String& detectorType)
{
    if (options.GetDataUsed() == 0) {
        LogGroupingRequestProblem("no inputs", 810);
        return;
    }
    const PropertyPointer skip = options["SkipFrames"];
    if (!skip.IsValid())
        LogGroupingRequestProblem(UTF8String("inputs don t have property ") + Quoted("SkipFrames"), 815);
    else if (!skip.IsSInt32())
        LogGroupingRequestProblem(UTF8String("inputs property ") + Quoted("SkipFrames") + " is not of type Int32", 817);
    else
        skipFrames = skip.AsSInt32();
    const PropertyPointer type = options["DetectorType"];
    if (!type.IsValid())
        LogGroupingRequestProblem(UTF8String("inputs don t have property ") + Quoted("DetectorType"), 822);
    else if (!type.IsString())
        LogGroupingRequestProblem(UTF8String("inputs property ") + Quoted("DetectorType") + " is not of type String", 824);
    else
        detectorType = UTF8String(type.GetString());
}

int32_t ReadRational(PropertyList& list, const char* key, RationalTime& out, UTF8String& error)
{
    PropertyPointer entry = list[key];
    if (entry.IsValid() && entry.IsContainer() && entry.GetCount() >= 1) {
        PropertyPointer first = entry[0];
        int64_t nom = 0;
        int64_t denom = 0;
        if (first.IsContainer() && ReadPositiveSInt64(first, "Nom", nom) && ReadPositiveSInt64(first, "Denom", denom)) {
            out.SetValue(nom);
            out.SetScale(denom);
            return kMorvSuccess;
        }
    }
    error = UTF8String("Cannot read: \"") + UTF8String(key) + UTF8String("\" from property list");
    return kMorvBadArgument;
}

} // namespace MORV
