// The face tracks of a video, shot by shot, through the module's face list
// and grouping: the blobs and histograms of the open shot's frames that have
// faces are held (a frame without faces adds nothing to a track), and when
// a scene cut closes the shot, the requests run over that shot alone and
// its frames are freed. A track never crosses a cut, and the linking within
// a shot reads only that shot's faces, so the tracks are those of the whole
// video grouped at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/source/HostMediaStore.h"
#include "host/source/HostPlugin.h"
#include "host/tools/LoadedModule.h"

namespace VexluneHostTool {

class ShotTracks {
public:
    // faceOptions: the options the faces objects run with, as list bytes.
    ShotTracks(const LoadedModule& module, int64_t rateNum, int64_t rateDen, int32_t skipFrames,
               const std::string& detector, std::vector<uint8_t> faceOptions);

    // The faces of one analysed frame's blob (box, rotation, score,
    // detector), as the module's face list reads them.
    nlohmann::ordered_json FrameFaces(int64_t frame, const std::vector<uint8_t>& blob);
    // Holds a frame of the open shot when its blob has faces.
    void Add(int64_t frame, const std::vector<uint8_t>& blob, const std::vector<float>& histogram);
    // The tracks of the open shot, which ends before endFrame (a cut, or
    // the frame after the video's last), numbered on from those of the
    // shots before; its frames are freed and the next shot opens there.
    std::vector<nlohmann::ordered_json> Close(int64_t endFrame);

    // The frames held, all of the open shot.
    size_t Held() const { return mHeld; }

    // The tracks of the frames of store (the blobs and histograms of the
    // faces and the scene detection), a medium that has cuts at cuts and ends
    // before endFrame, numbered on from the tracks given before; store gains
    // the medium's info, cuts, face list and options. Close groups the open
    // shot with this; a whole video stored at once gives the same tracks.
    std::vector<nlohmann::ordered_json> Group(VexluneHost::HostMediaStore& store, const std::vector<int32_t>& cuts,
                                              int64_t endFrame);

private:
    MORV::RationalTime TimeOf(int64_t frame) const { return MORV::RationalTime(frame * mRateDen, mRateNum); }

    const int64_t mRateNum, mRateDen;
    const double mFrameDuration;
    const int32_t mSkipFrames;
    const std::string mDetector;
    const std::vector<uint8_t> mFaceOptions;
    VexluneHost::HostPlugin mFaceList;
    VexluneHost::HostPlugin mGrouping;
    VexluneHost::HostMediaStore mShot; // the open shot's frames with faces
    size_t mHeld = 0;
    int64_t mFirstFrame = 0; // of the open shot
    int32_t mTracks = 0;     // of the shots closed
};

} // namespace VexluneHostTool
