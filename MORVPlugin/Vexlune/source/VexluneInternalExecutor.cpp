/*
 * Runs the detector over a list of rotation work items and gathers the faces in mFaces and each
 * searched angle's matrix in mMatrices, keyed by image id. SplitWorkItems deals a request's items
 * out to several executors, and Execute then works through one executor's share in order. The
 * split sets neither mDetector nor mFilter, so the detector has to be supplied before Execute,
 * which otherwise refuses its first item. Image ids come from an atomic counter, so executors that
 * share one never use the same id.
 */
#include "MORVPlugin/Vexlune/source/VexluneInternalExecutor.h"

#include <cmath>

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/public/MorvError.h"
#include "MORVPlugin/Vexlune/source/FaceDetectorProvider.h"
#include "MORVPlugin/Vexlune/source/FaceThumbnail.h"
#include "MORVPlugin/Vexlune/source/ScopedFaceRecords.h"
#include "MORVPlugin/Vexlune/source/ThumbnailFilter.h"
#include "MORVPlugin/api/source/Module.h"
#include "detection/detector/FaceDetector.h"
#include "detection/search/HitObserver.h"

namespace MORV {

namespace {

constexpr int32_t kProgressInterval = 10000;

// A face as the hit observer is told of it: the detector's face, unfiltered.
DetectionUtils::ObservedFace Observed(const FaceRecord& face)
{
    return {face.x, face.y, face.width, face.height, face.detectorID, face.confidence, face.angle};
}

// Scores each face's thumbnail with the filter: the faces whose verdict is
// false go, the others carry the filter's score as their confidence and the
// detector's as their detectorConfidence. The observer, if any, hears of
// every face with its score and verdict.
void FilterFaces(const ImageLoader& loader, const IFaceFilter<>& filter, FaceRecordArray& faces,
                 DetectionUtils::HitObserver* observer, int32_t imageIndex)
{
    const FilterWindowSize window = filter.GetWindowSize();
    std::vector<std::shared_ptr<ImageBGRA32>> thumbnails;
    // Thumbnails and faces are matched by index, so the face order must not change before the
    // verdicts have been applied.
    VexluneUtils::MakeFaceThumbnails(loader.GetImage(), faces, window.x, window.y, thumbnails);
    std::vector<bool> pass;
    for (size_t k = 0; k < thumbnails.size() && k < faces.size(); ++k) {
        faces[k].detectorConfidence = faces[k].confidence;
        // The confidence goes in by value, so the filter can write its score over the same field
        // without changing its own input.
        pass.push_back(
            VexluneUtils::ApplyFaceFilter(*thumbnails[k], filter, faces[k].confidence, &faces[k].confidence));
    }
    // Without one verdict for each face the indexes cannot be trusted, so no face is removed.
    if (pass.size() != faces.size() || thumbnails.size() != faces.size()) {
        MORV_LOG_ERROR(kModuleLogName, "ASSERT FAILED: passVec.size() == tempFaces.size()");
        return;
    }
    // The observer is told before the faces are compacted, while pass[k] still belongs to
    // faces[k].
    if (observer != nullptr) {
        for (size_t k = 0; k < faces.size(); ++k) {
            DetectionUtils::ObservedFace o = Observed(faces[k]);
            o.confidence = faces[k].detectorConfidence;
            o.filtered = true;
            o.filterScore = faces[k].confidence;
            o.kept = pass[k];
            observer->face(imageIndex, o);
        }
    }
    // Kept faces move forward in place, which works because kept never passes k. Verdicts true,
    // false, true copy face 2 over face 1 and leave kept at 2.
    size_t kept = 0;
    for (size_t k = 0; k < faces.size(); ++k)
        if (pass[k])
            faces[kept++] = faces[k];
    FaceRecordArray passed = FaceRecordArray::create(faces.allocator(), kept);
    if (kept > 0)
        passed.append(faces.begin(), faces.begin() + kept);
    faces.assign(passed);
}

} // namespace

// One counter for the whole process, starting at 0, for items that bring no counter of their own.
std::atomic<int32_t>& RotationImageCounter()
{
    static std::atomic<int32_t> sRotationImageCounter{0};
    return sRotationImageCounter;
}

// An mKeepImageId of -1 means that no item with an angle of about 0 has been given an id yet.
VexluneInternalExecutor::VexluneInternalExecutor(intptr_t /*unused*/) : mKeepImageId(-1) {}

VexluneInternalExecutor::~VexluneInternalExecutor()
{
    mFaces.destroy();
}

int32_t VexluneInternalExecutor::Execute()
{
    for (RotationWorkItem& item : mItems) {
        if (!item.loader || !mDetector)
            return kMorvBadArgument;
        std::atomic<int32_t>& counter = item.imageCounter != nullptr ? *item.imageCounter : RotationImageCounter();
        const int32_t id = counter.fetch_add(1);
        // Only an unrotated item without an id records one. The tolerance is the one
        // RotationAngles uses to drop repeated zero angles.
        if (item.imageId < 0 && std::fabs(static_cast<double>(item.angle)) < 1e-6) {
            item.imageId = id;
            mKeepImageId = id;
        }

        DetectionUtils::HitObserver* const observer = DetectionUtils::CurrentHitObserver();
        if (observer != nullptr)
            observer->workItem(id, item.angle);
        ScopedFaceRecords found;
        const int32_t status =
            mDetector->detect(id, item.loader->LoaderFunction(item.angle), item.progress, kProgressInterval,
                              &found.records);
        // The tables were charged with the canvas, which is gone now.
        mDetector->releaseImageTables();
        // Checked before the status, so a stopped search is reported as stopped and not as a
        // failed detection. The faces of this item are not added.
        if (item.progressContext != nullptr && item.progressContext->IsStopped())
            return kMorvStopped;

        if (!found.records.empty() && item.filterFalsePositives && mFilter) {
            FilterFaces(*item.loader, *mFilter, found.records, observer, id);
        } else if (observer != nullptr) {
            for (const FaceRecord& face : found.records)
                observer->face(id, Observed(face));
        }
        // The filter cuts its thumbnails from the loader's image, so the image can be dropped only
        // after FilterFaces.
        item.loader->DropImage();
        if (!found.records.empty())
            mFaces.append(found.records.begin(), found.records.end());

        // An angle whose turned image is over its bound, or whose search
        // does not fit the request's budget, is left out (the request names
        // it); the other angles are still searched.
        if (item.loader->IsOverRotatedBound() || item.loader->IsOverBudget())
            continue;
        // The loader's own error takes precedence over the detector's status and is returned as it
        // is, while the status goes through MapDetectorError.
        if (item.loader->GetError() != 0)
            return item.loader->GetError();
        if (status != 0) {
            MORV_LOG_ERROR(kModuleLogName, "Failed face detection.");
            return MapDetectorError(status);
        }
        // Stored before the early return below, so that the angle that ends the search has its
        // matrix too.
        mMatrices[id] = item.loader->GetMatrix();
        // Faces the filter rejected are already gone, so they do not end the search. The test sees
        // only this executor's faces; others go on.
        if (item.stopOnFirstHit && !mFaces.empty())
            return kMorvSuccess;
    }
    return kMorvSuccess;
}

void SplitWorkItems(const std::vector<RotationWorkItem>& items, int32_t itemCount, int32_t n,
                    std::vector<std::shared_ptr<ExecutorBase>>& executors)
{
    // Also keeps the division below from dividing by zero.
    if (n < 1)
        return;
    const int32_t count = std::max(0, std::min(itemCount, static_cast<int32_t>(items.size())));
    const int32_t per = count / n;
    int32_t next = 0;
    for (int32_t i = 0; i < n; ++i) {
        std::shared_ptr<VexluneInternalExecutor> executor = std::make_shared<VexluneInternalExecutor>(0);
        // The last executor takes the remainder: 10 items over 4 executors give 2, 2, 2 and 4, and
        // 3 items over 4 give 0, 0, 0 and 3.
        const int32_t share = i == n - 1 ? count - next : per;
        if (share > 0) {
            executor->mItems.assign(items.begin() + next, items.begin() + next + share);
            executor->SetItems(share);
            next += share;
        }
        // Executors without items are added too, so the caller gets n of them whatever the item
        // count.
        executors.push_back(executor);
    }
}

} // namespace MORV
