/*
 * Gives every new detector an empty main classifier to load into.
 */
#include "detection/model/DetectorData.h"

namespace DetectionUtils {

DetectorData::DetectorData()
{
    classifiers[0] = VqIntegralClassifier::create();
}

} // namespace DetectionUtils
