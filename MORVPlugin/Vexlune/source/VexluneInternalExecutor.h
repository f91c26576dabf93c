// The worker of a single-image request: searches its share of the rotation
// work items one after the other with the detector (and filter) of its own
// provider slot, and keeps the faces and back-mapping matrices of all of
// them for the request to merge.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "MORVPlugin/Vexlune/source/FaceMapping.h"
#include "MORVPlugin/Vexlune/source/IFaceFilter.h"
#include "MORVPlugin/Vexlune/source/RotationWorkItem.h"
#include "MORVThreading/ExecutorBase.h"
#include "detection/detector/FaceRecordArray.h"

namespace DetectorAPI {
class FaceDetector;
}

namespace MORV {

// The image index of every work item run, shared by all requests of the
// process.
std::atomic<int32_t>& RotationImageCounter();

class VexluneInternalExecutor : public ExecutorBase {
public:
    explicit VexluneInternalExecutor(intptr_t unused = 0);
    ~VexluneInternalExecutor() override;
    VexluneInternalExecutor(const VexluneInternalExecutor&) = delete;
    VexluneInternalExecutor& operator=(const VexluneInternalExecutor&) = delete;

    // Runs the items in order: 0 when all are done or the executor stopped
    // on its first hit; 12 when the host asked to stop (that item's faces
    // are dropped); the loader's error; or the mapped code of a failed
    // detection. Faces appended before a failure stay. An item whose turned
    // image is over the loader's bound, or whose search does not fit the
    // request's memory budget, is passed over.
    int32_t Execute() override;

    FaceRecordArray mFaces;                     // every face kept, in item order
    int32_t mKeepImageId;                       // the unrotated item's image index, or -1
    VexluneUtils::MatrixTable mMatrices;        // per image index, its loader's matrix
    boost::shared_ptr<DetectorAPI::FaceDetector> mDetector;
    std::shared_ptr<IFaceFilter<>> mFilter;     // null when not filtering
    std::vector<RotationWorkItem> mItems;       // this executor's share
};

// Makes n executors (none for n below 1) and deals the items out in order:
// itemCount / n to each, the rest to the last.
void SplitWorkItems(const std::vector<RotationWorkItem>& items, int32_t itemCount, int32_t n,
                    std::vector<std::shared_ptr<ExecutorBase>>& executors);

} // namespace MORV
