// The detector handle of the face features, its factory and the process-wide
// score factor of the models loaded afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/shared_ptr.hpp>

#include "detection/detector/FaceDetectorBase.h"

namespace DetectionUtils {
class DetectionMgr;
}

namespace DetectorAPI {

class FaceDetector : public FaceDetectorBase {
public:
    // Lowers the live count under the detector mutex (the last detector
    // releases the model cache), then deletes the manager.
    ~FaceDetector() override;

    int32_t detect(int32_t imageIndex, const FaceLoaderFunction& loader, const FaceProgressFunction& progress,
                   int32_t progressInterval, FaceRecordArray* out) override;
    int32_t detect(int32_t imageIndex, const FaceLoaderFunction& loader, FaceRecordArray* out) override;
    int32_t detect(const DetectionUtils::AnyImageView* view, FaceRecordArray* out) override;

    // Frees the last image's integral tables (DetectionMgr::releaseImageTables).
    void releaseImageTables();

    // The confidence this detector reports above instead of its model's
    // objectT (every classifier's), or none for the model's own levels
    // (CObjectDetector::setReportLevel). Lasts until set again; the model
    // and the detectors that share it are left alone.
    void setReportLevel(std::optional<float> level);

    // The manager (tests and tools look at the loaded model through it).
    DetectionUtils::DetectionMgr& manager() { return *mManager; }

private:
    friend int32_t MakeFaceDetector(const std::u16string&, bool, boost::shared_ptr<FaceDetector>*);
    // Takes the manager; the live count was raised for it already.
    explicit FaceDetector(std::unique_ptr<DetectionUtils::DetectionMgr> manager);

    int32_t run(int32_t imageIndex, const FaceLoaderFunction& loader, const FaceProgressFunction& progress,
                int32_t progressInterval, FaceRecordArray* out);

    std::unique_ptr<DetectionUtils::DetectionMgr> mManager;
};

// Makes a detector from the model file at modelPath; reuseLoadedModel false
// reads the file again even when the model cache holds it. 0 and *out set, or
// 1 on any failure with *out unchanged.
int32_t MakeFaceDetector(const std::u16string& modelPath, bool reuseLoadedModel,
                         boost::shared_ptr<FaceDetector>* out);

// The score factor of classifiers loaded afterwards. 0 when stored or equal
// to the stored value; 2 when refused because detectors exist. The factor
// lasts while detectors live: when the last one goes (or the detector being
// made fails with none alive), it is 1 again.
int32_t SetResponseModifier(float value);

// The number of live detectors.
int32_t LiveFaceDetectorCount();

} // namespace DetectorAPI
