// One photo's single-image request up to the filter's verdict, kept so that
// its answer can be made again at any filter threshold: every work item's
// faces as the detector reports them and the filter scores them (the
// request's own loader, thumbnails and filter), the items' matrices back into
// the picture; then, for a threshold, the faces the request would answer:
// the filter's verdict, the mapping, the merge of the angles and the clip to
// the picture, with the module's own code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FaceLabels.h"
#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVPlugin/Vexlune/source/FaceMapping.h"
#include "MORVPlugin/Vexlune/source/IFaceFilter.h"
#include "detection/detector/FaceDetector.h"
#include "detection/detector/FaceRecord.h"

namespace VexluneFilter {

struct RequestHits {
    // Every item's faces in item order (the angles in the request's order):
    // confidence the filter's score, detectorConfidence the detector's.
    std::vector<FaceRecord> faces;
    VexluneUtils::MatrixTable matrices;
    int32_t keep = -1;   // the upright item's image index
    int32_t width = 0;   // the picture's size
    int32_t height = 0;
};

// The request's items for the picture at the angles (radians, as the items
// hold them; no scaling or padding, the filter on), searched one after the
// other by the detector, each face scored by the filter. false with a
// message when a detection fails.
bool collectRequestHits(DetectorAPI::FaceDetectorBase& detector, const MORV::IFaceFilter<>& filter,
                        const MORV::ImageBGRA32& picture, const std::vector<float>& angles, RequestHits& out,
                        std::string& error);

// What the request answers: with the filter, the faces whose score is above
// threshold, carrying that score; without it every face with its detector's
// confidence; only faces whose detector's confidence is above objectT; mapped,
// merged and clipped as the request does. The boxes as vexlune-host writes
// them, each with its score as confidence.
std::vector<VexluneBench::FaceBox> answeredFaces(const RequestHits& hits, double objectT, bool filter,
                                                 double threshold);

} // namespace VexluneFilter
