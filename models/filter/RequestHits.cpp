/*
 * Splits a request into a costly part done once and a cheap part repeated per threshold.
 * collectRequestHits detects and scores at each angle and stores every face, whatever the filter's
 * verdict, with the matrices. answeredFaces then works on copies of those faces, so one
 * RequestHits can be asked for many thresholds and levels in any order.
 */
#include "models/filter/RequestHits.h"

#include <algorithm>
#include <cmath>

#include "MORVPlugin/Vexlune/source/FaceMerging.h"
#include "MORVPlugin/Vexlune/source/FaceThumbnail.h"
#include "MORVPlugin/Vexlune/source/ImageLoader.h"
#include "MORVPlugin/Vexlune/source/ScopedFaceRecords.h"
#include "MORVPlugin/Vexlune/source/ThumbnailFilter.h"
#include "models/filter/ThumbnailCollector.h"

namespace VexluneFilter {

bool collectRequestHits(DetectorAPI::FaceDetectorBase& detector, const MORV::IFaceFilter<>& filter,
                        const MORV::ImageBGRA32& picture, const std::vector<float>& angles, RequestHits& out,
                        std::string& error)
{
    out = RequestHits();
    out.width = picture.GetWidth();
    out.height = picture.GetHeight();
    const MORV::FilterWindowSize window = filter.GetWindowSize();
    for (std::size_t k = 0; k < angles.size(); ++k) {
        const int32_t id = static_cast<int32_t>(k);
        MORV::ImageLoader loader(&picture, false, false, 0, 0, true);
        MORV::ScopedFaceRecords found;
        if (!detectAtAngle(detector, loader, angles[k], id, found.records, error))
            return false;
        // The first angle within 1e-6 radians of zero is the upright item; without one, keep stays
        // -1.
        if (out.keep < 0 && std::fabs(angles[k]) < 1e-6f)
            out.keep = id;
        std::vector<std::shared_ptr<MORV::ImageBGRA32>> thumbnails;
        if (!found.records.empty())
            VexluneUtils::MakeFaceThumbnails(loader.GetImage(), found.records, window.x, window.y, thumbnails);
        // Thumbnails and records are paired by index below, so their counts must agree.
        if (thumbnails.size() != found.records.size()) {
            error = "a face could not be cut";
            return false;
        }
        for (std::size_t f = 0; f < found.records.size(); ++f) {
            FaceRecord r = found.records[f];
            // The detector's confidence must be saved first, because the filter's score is written
            // over confidence next.
            r.detectorConfidence = r.confidence;
            VexluneUtils::ApplyFaceFilter(*thumbnails[f], filter, r.detectorConfidence, &r.confidence);
            out.faces.push_back(r);
        }
        // Stored under the id given to the detector, and also for an angle without faces.
        out.matrices[id] = loader.GetMatrix();
    }
    return true;
}

std::vector<VexluneBench::FaceBox> answeredFaces(const RequestHits& hits, double objectT, bool filter,
                                                 double threshold)
{
    MORV::ScopedFaceRecords all;
    for (FaceRecord r : hits.faces) {
        // Both limits are strict: a score equal to the threshold is rejected. The negated form
        // drops a NaN too.
        if (!(r.detectorConfidence > objectT) || (filter && !(r.confidence > threshold)))
            continue;
        // Undoes the swap made while collecting, so that the merge sees the detector's confidence;
        // -1 marks that no filter score is in use.
        if (!filter) {
            r.confidence = r.detectorConfidence;
            r.detectorConfidence = -1.0;
        }
        all.records.push_back(r);
    }
    MORV::ScopedFaceRecords mapped;
    MORV::ScopedFaceRecords merged;
    VexluneUtils::MapFacesToInputImage(all.records, hits.matrices, hits.keep, mapped.records);
    VexluneUtils::MergeRotatedFaces(mapped.records, hits.keep, hits.width, hits.height, merged.records);
    std::vector<VexluneBench::FaceBox> boxes;
    for (const FaceRecord& r : merged.records) {
        const int32_t x1 = std::clamp(r.x, 0, hits.width);
        const int32_t y1 = std::clamp(r.y, 0, hits.height);
        // Corners are clipped, not sizes: x = -10 and width 50 in a picture 100 wide give 0 to 40,
        // so width 40. A box wholly outside shrinks to zero size but is still returned.
        const int32_t x2 = std::clamp(r.x + r.width, 0, hits.width);
        const int32_t y2 = std::clamp(r.y + r.height, 0, hits.height);
        boxes.push_back(VexluneBench::FaceBox{double(x1), double(y1), double(x2 - x1), double(y2 - y1), r.confidence});
    }
    return boxes;
}

} // namespace VexluneFilter
