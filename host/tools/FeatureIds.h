// The ids of the module's features and of the host's own data that the
// command-line host uses.
#pragma once

#include "vexlune/VexluneHost.h"

namespace VexluneHostTool {

constexpr char kLite[] = VEXLUNE_FEATURE_SINGLE_IMAGE;
constexpr char kFaces[] = VEXLUNE_FEATURE_FRAME_FACES;
constexpr char kFaceList[] = VEXLUNE_FEATURE_FACE_LIST;
constexpr char kGrouping[] = VEXLUNE_FEATURE_FACE_GROUPING;
constexpr char kSceneCuts[] = "zelbrin.vantrel.oxv.pim.scenedetection.scenecuts";
constexpr char kHistogram[] = "zelbrin.vantrel.oxv.kwo.scenedetection.hsv_histogram";
constexpr char kMediaInfo[] = "zelbrin.vantrel.morv.kwo.basic_media_info";
constexpr char kBGRAFormat[] = "VideoFrame_PixelFormat_BGRA_4444_8u";

} // namespace VexluneHostTool
