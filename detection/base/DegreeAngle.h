// An angle stored in degrees in model files and kept in radians.
#pragma once

namespace DetectionUtils {

constexpr double kRadiansPerDegree = 0.017453292519943295;

struct DegreeAngle {
    double radians = 0.0;
};

} // namespace DetectionUtils
