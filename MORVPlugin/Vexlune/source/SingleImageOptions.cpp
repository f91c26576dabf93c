/*
 * Turns a request's property list into LiteOptions, checks which rotation keys were combined, and
 * expands a step and count into a list of angles. A key that is absent leaves the option's default
 * in place, and the has... flags record which rotation keys were present. RotationOptionsAccepted
 * judges by those flags, so ReadLiteOptions and ReadRotateOption both have to run before it. The
 * options hold degrees while the angle functions work in radians, so a conversion is needed in
 * between.
 */
#include "MORVPlugin/Vexlune/source/SingleImageOptions.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "MORVFoundation/public/PropertyList.h"
#include "MORVFoundation/public/PropertyPointer.h"

namespace MORV {

namespace {

// A present entry that is not a string sets out to empty text instead of keeping the default.
void ReadText(const PropertyList& params, const char* key, UTF8String& out)
{
    const PropertyPointer entry = params[key];
    if (!entry.IsValid())
        return;
    const char* text = entry.IsString() ? entry.GetString() : nullptr;
    out = text != nullptr ? text : "";
}

void ReadBool(const PropertyList& params, const char* key, bool& out)
{
    const PropertyPointer entry = params[key];
    if (entry.IsValid())
        out = entry.AsBool();
}

bool ReadSInt32(const PropertyList& params, const char* key, int32_t& out)
{
    const PropertyPointer entry = params[key];
    if (!entry.IsValid())
        return false;
    out = entry.AsSInt32();
    return true;
}

bool ReadFloat64(const PropertyList& params, const char* key, double& out)
{
    const PropertyPointer entry = params[key];
    if (!entry.IsValid())
        return false;
    out = entry.AsFloat64();
    return true;
}

} // namespace

bool FitsFloat(double v)
{
    return std::isfinite(v) && std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max());
}

LiteOptions ReadLiteOptions(const PropertyList& params)
{
    LiteOptions o;
    ReadText(params, "DetectorType", o.detectorType);
    ReadBool(params, "ImageOriginBottomLeft", o.originBottomLeft);
    ReadBool(params, "CacheDetectorData", o.cacheData);
    // The default filter name is built from the detector name, so this must follow the read of
    // DetectorType and precede that of FilterType, which may replace it. A DetectorType of "X"
    // gives "FilterX".
    o.filterType = UTF8String("Filter") + o.detectorType;
    ReadText(params, "FilterType", o.filterType);
    ReadBool(params, "FilterFalsePositives", o.filterFalsePositives);
    ReadBool(params, "ScaleImage", o.scaleImage);
    ReadSInt32(params, "PreferredWidth", o.preferredWidth);
    ReadSInt32(params, "PreferredHeight", o.preferredHeight);
    ReadBool(params, "PadImage", o.padImage);
    ReadBool(params, "GenerateDebugOutput", o.debugOutput);
    o.hasStep = ReadFloat64(params, "RotationStepAngleDeg", o.stepDegrees);
    o.hasMaxCount = ReadSInt32(params, "RotationStepMaxCount", o.stepMaxCount);
    ReadBool(params, "RotationStopOnFirstHit", o.stopOnFirstHit);
    ReadSInt32(params, "RotationThreads", o.threads);
    ReadSInt32(params, "MemoryBudgetMB", o.memoryBudgetMB);
    ReadFloat64(params, "ResponseModifier", o.responseModifier);
    return o;
}

void ReadRotateOption(const PropertyList& params, LiteOptions& options)
{
    options.hasRotate = ReadFloat64(params, "RotateImageByDeg", options.rotateDegrees);
}

bool RotationOptionsAccepted(const LiteOptions& o)
{
    const bool none = !o.hasStep && !o.hasMaxCount && !o.hasRotate;
    const bool fixed = o.hasRotate && !o.hasStep && !o.hasMaxCount;
    const bool stepped = o.hasStep && o.hasMaxCount && !o.hasRotate;
    if (!none && !fixed && !stepped)
        return false;
    // Absent keys pass these checks through their defaults: count 1, step 0 and rotation 0.
    if (o.stepMaxCount < 1 || !std::isfinite(o.stepDegrees) || !FitsFloat(o.rotateDegrees))
        return false;
    return std::fabs(o.stepDegrees) <= 90.0;
}

double RotationAngleSteps(double step, int32_t maxCount)
{
    if (maxCount < 1)
        return 0.0;
    if (!(step > 0.0))
        return 1.0;
    // With step 1.0, floor(3.14) is 3, which makes 7 angles; a maxCount of 5 lowers that to 5. The
    // minimum is taken in double because a tiny step gives a number beyond int32_t.
    return std::min(static_cast<double>(maxCount), 2.0 * std::floor(M_PI / step) + 1.0);
}

// Only the first angle uses rotate; the later ones are multiples of step around 0. A maxCount
// below 1 gives an empty list.
std::vector<double> RotationAngles(double rotate, double step, int32_t maxCount)
{
    // -s, +s, -2s, +2s, ... after the first angle.
    // (k + 1) / 2 is the whole number of steps on that side.
    auto angleAt = [&](int32_t k) { return k == 0 ? rotate : (1 - 2 * (k % 2)) * ((k + 1) / 2) * step; }; // NOLINT(bugprone-integer-division)
    std::vector<double> angles;
    const int32_t count = std::min(maxCount, kMaxRotationAngles);
    for (int32_t k = 0; k < count; ++k) {
        const double angle = angleAt(k);
        // A skipped angle still uses up one of the count.
        if (k == 0 || std::fabs(angle) > 1e-6)
            angles.push_back(angle);
        // Step 1.0 from rotate 0 gives 0, -1, 1, -2, 2, -3, 3 and ends at k = 6, because the next
        // angle would be -4. A step of 0 leaves just the first angle.
        if (step == 0.0 || std::fabs(angleAt(k + 1)) > M_PI)
            break; // no further angle
    }
    return angles;
}

} // namespace MORV
