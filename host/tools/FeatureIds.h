// The ids of the module's features and of the host's own data that the
// command-line host uses.
#pragma once

namespace VexluneHostTool {

constexpr char kLite[] = "zelbrin.vantrel.morv.zu.vexlune.lite";
constexpr char kFaces[] = "zelbrin.vantrel.morv.kwo.vexlune.faces";
constexpr char kFaceList[] = "zelbrin.vantrel.morv.pim.vexlune.facelist";
constexpr char kGrouping[] = "zelbrin.vantrel.morv.pim.vexlune.facegrouping";
constexpr char kSceneCuts[] = "zelbrin.vantrel.oxv.pim.scenedetection.scenecuts";
constexpr char kHistogram[] = "zelbrin.vantrel.oxv.kwo.scenedetection.hsv_histogram";
constexpr char kMediaInfo[] = "zelbrin.vantrel.morv.kwo.basic_media_info";
constexpr char kBGRAFormat[] = "VideoFrame_PixelFormat_BGRA_4444_8u";

} // namespace VexluneHostTool
