// The thumbnails the false-positive filter is handed at request time, cut
// from real detections: the photo prepared for each angle by the request's
// own image loader, searched by the detector, each hit cut by the request's
// own thumbnail code and turned into the filter's rgb8 view by its own
// conversion (the filter's Apply sees exactly these pixels), and the hit
// mapped back into the photo as the request maps it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FaceLabels.h"
#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVPlugin/Vexlune/source/IFaceFilter.h"
#include "detection/detector/FaceDetector.h"

namespace MORV {
class ImageLoader;
}

namespace VexluneFilter {

struct FilterSample {
    std::vector<uint8_t> view;      // kWindowWidth x kWindowHeight x 3, red, green, blue, row 0 first
    std::vector<float> descriptor;  // the module's descriptor of the view
    double confidence = 0.0;        // the detector's confidence, as Apply receives it
    VexluneBench::FaceBox box;      // the hit in the photo (rows from the top)
    float angle = 0.0f;             // radians, the work item's angle
    int32_t photo = -1;             // index of the photo it came from
    double overlap = 0.0;           // best intersection over union with a labelled face
    int32_t face = -1;              // that face's index in the photo's labels
    bool onProfile = false;         // that face is labelled a profile (a side view)
};

// The time the request's filter step takes: cutting the thumbnails and
// applying the filter to each, in CPU seconds of the calling thread.
struct FilterCost {
    const MORV::IFaceFilter<>* filter = nullptr;
    double seconds = 0.0;
    int32_t thumbnails = 0;
};

// Every hit of the detector on the photo, for each angle in turn (radians;
// 0 is the unrotated item), with no scaling or padding: the request's default
// options with "FilterFalsePositives" set. With a cost, the filter step is
// done once more with its filter and timed. false with a message when a
// detection fails.
bool collectSamples(DetectorAPI::FaceDetectorBase& detector, const MORV::ImageBGRA32& photo,
                    const std::vector<float>& angles, std::vector<FilterSample>& out, std::string& error,
                    FilterCost* cost = nullptr);

// One work item's search: the loader's picture at the angle (radians) as
// image id; false with a message when the detector or the loader fails.
bool detectAtAngle(DetectorAPI::FaceDetectorBase& detector, MORV::ImageLoader& loader, float angle, int32_t id,
                   FaceRecordArray& found, std::string& error);

// A detector of the model file, as the request's provider makes one; false
// with a message.
bool makeDetector(const std::string& modelPath, bool reuseLoadedModel,
                  boost::shared_ptr<DetectorAPI::FaceDetector>& out, std::string& error);

// The work items' angles of a request with "RotationStepAngleDeg" step and
// "RotationStepMaxCount" count, in radians as the items hold them.
std::vector<float> rotationAngles(double stepDegrees, int32_t count);

} // namespace VexluneFilter
