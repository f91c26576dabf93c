// The options of a single-image request and the rotation angles they ask
// for.
#pragma once

#include <cstdint>
#include <vector>

#include "MORVFoundation/public/UTF8String.h"
#include "MORVPlugin/Vexlune/source/FeatureIds.h"

namespace MORV {

class PropertyList;

// The options of a single-image request.
struct LiteOptions {
    UTF8String detectorType = kDefaultFacesDetector;
    bool originBottomLeft = true;
    bool cacheData = true;
    UTF8String filterType;
    bool filterFalsePositives = false;
    bool scaleImage = false;
    int32_t preferredWidth = 0;
    int32_t preferredHeight = 0;
    bool padImage = false;
    bool debugOutput = false;
    double stepDegrees = 0.0;
    int32_t stepMaxCount = 1;
    bool stopOnFirstHit = false;
    int32_t threads = 1;
    int32_t memoryBudgetMB = 0; // 0: the budget derived from the picture
    double responseModifier = 1.0;
    double rotateDegrees = 0.0;
    bool hasStep = false;
    bool hasMaxCount = false;
    bool hasRotate = false;
};

// The options in the table's order, all but "RotateImageByDeg".
LiteOptions ReadLiteOptions(const PropertyList& params);
// "RotateImageByDeg", read last (after the score factor took effect).
void ReadRotateOption(const PropertyList& params, LiteOptions& options);

// True for a number that single precision holds.
bool FitsFloat(double v);

// Accepted: no rotation key; "RotateImageByDeg" alone; the step and its
// count together. Counts below 1, steps above 90 degrees and angles that
// are not numbers are refused.
bool RotationOptionsAccepted(const LiteOptions& o);

// More angles than this are never tried: a request that asks for more
// (RotationAngleSteps) is refused with 2.
constexpr int32_t kMaxRotationAngles = 8193;

// The steps of the angle walk a request asks for: the count, but no further
// than the half turn (2 x floor(pi / step) + 1 for a step above 0, radians).
double RotationAngleSteps(double step, int32_t maxCount);

// The angles (radians) of a single-image request's work items: rotate,
// then -step, +step, -2 step, +2 step, ... while the count allows, leaving
// out angles of 1e-6 and less after the first and ending after the first
// angle whose successor exceeds a half turn; never more than
// kMaxRotationAngles steps.
std::vector<double> RotationAngles(double rotate, double step, int32_t maxCount);

} // namespace MORV
