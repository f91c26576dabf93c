// The feature ids of the module and of the other plug-ins whose data it reads.
#pragma once

namespace MORV {

// The module's four features, in registration order.
inline constexpr char sMorvKwoUidFaces[] = "zelbrin.vantrel.morv.kwo.vexlune.faces";
inline constexpr char sMorvPimUidFaceList[] = "zelbrin.vantrel.morv.pim.vexlune.facelist";
inline constexpr char sMorvZuUidLite[] = "zelbrin.vantrel.morv.zu.vexlune.lite";
inline constexpr char sMorvZuUidFaceGrouping[] = "zelbrin.vantrel.morv.pim.vexlune.facegrouping";

// Features of other plug-ins.
inline constexpr char sOxvPimUidSceneCuts[] = "zelbrin.vantrel.oxv.pim.scenedetection.scenecuts";
inline constexpr char sOxvKwoUidHsvHistogram[] = "zelbrin.vantrel.oxv.kwo.scenedetection.hsv_histogram";
inline constexpr char sMorvKwoUidBasicMediaInfo[] = "zelbrin.vantrel.morv.kwo.basic_media_info";

// The detector model of the faces feature and of the single-image request
// when their options name none.
inline constexpr char kDefaultFacesDetector[] = "Detector1.bin";

// The key of the frame format both plug-in classes accept.
inline constexpr char kBGRAFrameFormatKey[] = "VideoFrame_PixelFormat_BGRA_4444_8u";

} // namespace MORV
