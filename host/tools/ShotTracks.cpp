/*
 * Turns the face blobs of single frames into JSON faces and tracks. Frames with faces gather in
 * mShot through Add until Close hands them to Group, which runs the face list and then the
 * grouping over one store. FrameFaces works apart from this on a store of its own. The track
 * counter and the first frame of the open shot carry over from one Close to the next, so shots
 * must be closed in order.
 */
#include "host/tools/ShotTracks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "MORVFoundation/public/PropertyList.h"
#include "MORVFoundation/public/PropertyPointer.h"
#include "host/source/HostMediaData.h"
#include "host/source/HostParameters.h"
#include "host/source/HostProgress.h"
#include "host/source/HostSceneCutDetector.h"
#include "host/source/HostServices.h"
#include "host/tools/FaceBox.h"
#include "host/tools/FeatureIds.h"
#include "host/tools/RecordTimes.h"
#include "host/tools/ToolFailure.h"

namespace VexluneHostTool {

namespace {

using Json = nlohmann::ordered_json;

// The module gives two opposite corners, the box wants a corner and a size: corners (10, 20) and
// (50, 80) become 10, 20, 40, 60.
Json FaceJson(const MORV::PropertyPointer& p)
{
    const int32_t blx = p["blx"].AsSInt32();
    const int32_t bly = p["bly"].AsSInt32();
    const FaceBox box = {blx, bly, p["trx"].AsSInt32() - blx, p["try"].AsSInt32() - bly};
    return Json{{"box", BoxJson(box)}, {"rotation", Degrees(p["angle"].AsFloat64())},
                {"score", p["confidence"].AsFloat64()}};
}

// The number of faces a blob holds (its third word).
int32_t BlobFaces(const std::vector<uint8_t>& blob)
{
    // A blob shorter than 12 bytes has no third word and counts as no faces. The copy avoids
    // reading an integer through a pointer that may not be aligned.
    int32_t count = 0;
    if (blob.size() >= 12)
        std::memcpy(&count, blob.data() + 8, 4);
    return count;
}

// The face list of the frames stored: its bytes.
std::vector<uint8_t> FaceListOf(VexluneHost::HostPlugin& faceList, const VexluneHost::HostMediaStore& store)
{
    VexluneHost::HostMediaData media(store);
    VexluneHost::HostProgress progress;
    VexluneHost::HostServices services(store, &progress);
    const VexluneHost::RequestResult r = faceList.Request(kFaceList, media.Suite(), nullptr, services.Suite());
    if (r.answer != 0)
        throw Failure(kExitModule, "the face list failed (code " + std::to_string(r.answer) + ")" + ModuleLogText());
    return VexluneHost::ListBytes(r.bytes, r.size);
}

} // namespace

// The frame duration is the inverse of the rate: 30000/1001 gives about 0.033367 seconds. The
// numerator must not be zero, as it is the divisor here and the time scale in TimeOf.
ShotTracks::ShotTracks(const LoadedModule& module, int64_t rateNum, int64_t rateDen, int32_t skipFrames,
                       const std::string& detector, std::vector<uint8_t> faceOptions)
    : mRateNum(rateNum)
    , mRateDen(rateDen)
    , mFrameDuration(static_cast<double>(rateDen) / static_cast<double>(rateNum))
    , mSkipFrames(skipFrames)
    , mDetector(detector)
    , mFaceOptions(std::move(faceOptions))
    , mFaceList(module.Exports(), kFaceList)
    , mGrouping(module.Exports(), kGrouping)
{
}

Json ShotTracks::FrameFaces(int64_t frame, const std::vector<uint8_t>& blob)
{
    Json faces = Json::array();
    if (BlobFaces(blob) <= 0)
        return faces;
    // A store holding this frame alone keeps the request from seeing or changing the open shot.
    VexluneHost::HostMediaStore one;
    one.AddItem(kFaces, TimeOf(frame), blob.data(), blob.size());
    const std::vector<uint8_t> bytes = FaceListOf(mFaceList, one);
    if (bytes.empty())
        return faces;
    const MORV::PropertyList list(static_cast<const void*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    // Each entry of the list has rectangles of its own; they are flattened into one array, so the
    // entry a face came from is not kept.
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        MORV::PropertyList rects;
        list[i]["allRects"].GetNodeContentShallow(rects);
        for (int32_t k = 0; k < rects.GetCount(); ++k) {
            const MORV::PropertyPointer p = rects[k];
            Json face = FaceJson(p);
            face["detector"] = p["detectorID"].AsSInt32();
            faces.push_back(face);
        }
    }
    return faces;
}

void ShotTracks::Add(int64_t frame, const std::vector<uint8_t>& blob, const std::vector<float>& histogram)
{
    if (BlobFaces(blob) <= 0)
        return;
    // Blob and histogram get the same time, which is what ties them to one frame. The time is a
    // fraction, frame * mRateDen over mRateNum, so it does not drift over a long video.
    const MORV::RationalTime time = TimeOf(frame);
    mShot.AddItem(kFaces, time, blob.data(), blob.size());
    mShot.AddItem(kHistogram, time, histogram.data(), histogram.size() * sizeof(float));
    ++mHeld;
}

std::vector<Json> ShotTracks::Close(int64_t endFrame)
{
    const int64_t firstFrame = mFirstFrame;
    // Moved on before anything can return or throw, so the next shot begins at endFrame even when
    // this one had no faces or its grouping fails.
    mFirstFrame = endFrame;
    if (mHeld == 0)
        return {}; // no face: no track
    // Empties the shot on every way out, a thrown Failure included. Otherwise the next shot would
    // be grouped together with these frames.
    struct Freed {
        ShotTracks& shots;
        ~Freed()
        {
            shots.mShot.Clear();
            shots.mHeld = 0;
        }
    } freed{*this};
    // The shot as a medium of its own, cut where it begins and where it ends.
    std::vector<int32_t> cuts;
    // A shot of frames 120 to 299 is closed with endFrame 300 and gets the cuts 120 and 300; a
    // shot from frame 0 gets only its end. Cuts are 32-bit, so larger frame numbers are clamped.
    if (firstFrame > 0)
        cuts.push_back(static_cast<int32_t>(std::min<int64_t>(firstFrame, INT32_MAX)));
    cuts.push_back(static_cast<int32_t>(std::min<int64_t>(endFrame, INT32_MAX)));
    return Group(mShot, cuts, endFrame);
}

std::vector<Json> ShotTracks::Group(VexluneHost::HostMediaStore& store, const std::vector<int32_t>& cuts,
                                    int64_t endFrame)
{
    std::vector<Json> tracks;
    const double d = mFrameDuration;
    // The end time is that of the last frame, not the end of its display: with endFrame 300 at 25
    // frames a second it is 299 * 0.04 = 11.96 seconds.
    const MORV::PropertyList info("FrameDuration%dAssetEndTime%d", d, static_cast<double>(endFrame - 1) * d);
    const std::vector<uint8_t> infoBytes = VexluneHost::ListBytes(info.GetData(), info.GetDataUsed());
    store.AddItem(kMediaInfo, MORV::RationalTime(0, mRateNum), infoBytes.data(), infoBytes.size());
    store.SetItemDuration(kFaces, d);
    store.SetItemDuration(kHistogram, d);
    store.SetItemDuration(kMediaInfo, d);
    const MORV::PropertyList cutList = VexluneHost::SceneCutList(cuts);
    store.SetResult(kSceneCuts, {}, VexluneHost::ListBytes(cutList.GetData(), cutList.GetDataUsed()));
    store.SetParameters(kFaces, mFaceOptions);
    // Both requests work from this store, so the info, durations, cuts and options go in before
    // the face list is asked, and its answer goes in before the grouping is.
    const std::vector<uint8_t> faceList = FaceListOf(mFaceList, store);
    store.SetResult(kFaceList, {}, faceList);

    VexluneHost::HostMediaData media(store);
    VexluneHost::HostProgress progress;
    VexluneHost::HostServices services(store, &progress);
    MORV::PropertyList requestParameters;
    requestParameters.AddSInt32("SkipFrames", mSkipFrames);
    requestParameters.AddKey("DetectorType");
    requestParameters.AddString(mDetector.c_str());
    const VexluneHost::RequestResult r =
        mGrouping.Request(kGrouping, media.Suite(), &requestParameters, services.Suite());
    // Answer 6 is accepted only with an empty face list, and then means no tracks. With faces
    // present it is a failure like other nonzero answers.
    if (r.answer != 0 && !(r.answer == 6 && faceList.empty()))
        throw Failure(kExitModule, "the face grouping failed (code " + std::to_string(r.answer) + ")" +
                                       ModuleLogText());
    if (r.answer != 0 || r.bytes == nullptr || r.size <= 0)
        return tracks;
    // Rounds to the nearest frame, since the division can fall just short: a quotient of 2.9999999
    // would be cut to 2, but with 0.5 added it floors to 3.
    auto frameOf = [&](double t) { return static_cast<int64_t>(std::floor(t / d + 0.5)); };
    const MORV::PropertyList result(r.bytes, r.size);
    for (int32_t i = 0; i < result.GetCount(); ++i) {
        const MORV::PropertyPointer rects = result[i]["allRects"];
        Json faces = Json::array();
        double first = 0.0;
        double last = 0.0;
        for (int32_t k = 0; k < rects.GetCount(); ++k) {
            const MORV::PropertyPointer p = rects[k];
            const double time = p["timeCode"].AsFloat64();
            // Taken as minimum and maximum, so the faces need not come in time order. A track
            // without rectangles keeps 0 for both.
            first = k == 0 ? time : std::min(first, time);
            last = k == 0 ? time : std::max(last, time);
            Json face = {{"frame", frameOf(time)}, {"time", Seconds(time)}};
            // The JSON type keeps insertion order, so the keys from FaceJson follow the frame and
            // time.
            face.update(FaceJson(p));
            faces.push_back(face);
        }
        // The counter is a member and is not reset, so ids stay unique over all shots.
        tracks.push_back({{"id", mTracks++},
                          {"firstFrame", frameOf(first)},
                          {"lastFrame", frameOf(last)},
                          {"firstTime", Seconds(first)},
                          {"lastTime", Seconds(last)},
                          {"faces", faces}});
    }
    return tracks;
}

} // namespace VexluneHostTool
