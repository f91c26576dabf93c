#pragma once

#include <cstdint>

namespace DetectorAPI {

// Which classifier of a model found a face; also the classifier's position in
// the detector's classifier list.
enum DetectorID : int32_t {
    kMainDetector = 0,
    kSecondDetector = 1,
    kMirroredSecondDetector = 2,
};

} // namespace DetectorAPI
