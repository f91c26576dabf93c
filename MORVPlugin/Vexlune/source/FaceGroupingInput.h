// What the face grouping request reads of the host's data: the medium's
// timing, the scene cuts, the faces of the face list, the options, and
// rationals of a property list. Uses property lists, the host's media suite
// and the grouping log; nothing of the linking.
#pragma once

#include <cstdint>
#include <vector>

#include "MORVFoundation/public/PropertyList.h"
#include "MORVFoundation/public/RationalTime.h"
#include "MORVFoundation/public/UTF8String.h"
#include "MORVPlugin/Vexlune/source/FaceTrackLinking.h"
#include "MORVPlugin/Vexlune/source/FrameFace.h"
#include "MORVPlugin/api/source/PluginAPI.h"

namespace MORV {

// The frame duration and the end time of the medium from its basic media
// info (duration -1.0 and end 0.0 without one), the duration falling back
// to the info's item duration and then to 29.97 frames per second.
void ReadMediaTiming(MediaDataSuite* media, double& duration, double& end);

// The cut frames of the scene-cut result and the frame after the medium's
// last one.
CutMap ReadCutMap(const PropertyList& sceneCuts, double rate, double end, double duration);

// The faces of the face list in its order, with their frame numbers; boxes
// of all zeros are left out.
std::vector<FrameFace> ReadFaces(const PropertyList& faceList, double rate);

// "SkipFrames" and "DetectorType" of the chosen option list; the values
// stay as they are when the list lacks them (each lack is logged).
void ReadGroupingOptions(const PropertyList& options, int32_t& skipFrames, UTF8String& detectorType);

// 0 when list holds key, that entry holds at least one entry and its first
// entry holds "Nom" and "Denom", both SInt64 and above 0: out = Nom / Denom.
// Otherwise 2, out unchanged and error = "Cannot read: \"<key>\" from
// property list".
int32_t ReadRational(PropertyList& list, const char* key, RationalTime& out, UTF8String& error);

} // namespace MORV
