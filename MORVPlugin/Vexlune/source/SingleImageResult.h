// The result list of a single-image request.
#pragma once

#include <cstdint>
#include <vector>

#include "MORVFoundation/public/PropertyList.h"
#include "detection/detector/FaceRecordArray.h"

namespace MORV {

// Appends key with a container of "blx", "bly", "trx", "try" (Float64).
void WriteNormRect(const char* key, PropertyList& list, const double rect[4]);
// "NormRect", "Rotation", "Score", "DetectorScore" of one face of a
// single-image result (the score and the detector's own, which differ where
// the false-positive filter scored the face).
PropertyList BuildLiteFace(const double rect[4], double rotation, double score, double detectorScore);
// Appends "AllFaces" with the lists under "Face_0", "Face_1", ...
void BuildAllFaces(PropertyList& out, const std::vector<PropertyList>& faces);

// Appends the faces of the request's W x H image to result: a "frame"
// entry with one "rects" entry a face (when there are faces), then
// "AllFaces". A box is first multiplied by f when the image was scaled for
// the search (scaling), then held inside the image.
void AppendSingleImageFaces(PropertyList& result, const FaceRecordArray& faces, bool scaling, float f, int32_t W,
                            int32_t H);

// An angle of the rotation search that was not searched, and why.
struct LeftOutAngle {
    double degrees;
    double pixelsNeeded, pixelBound; // of the turned image
    // Above 0 when the angle's search did not fit the request's memory
    // budget: what it would hold, and the budget (bytes).
    int64_t bytesNeeded = 0;
    int64_t budget = 0;
};

// Appends "AnglesLeftOut" (only when there are any): under "Angle_0",
// "Angle_1", ... each angle's "Degrees" (Float64) and "Reason" (a string).
void AppendLeftOutAngles(PropertyList& result, const std::vector<LeftOutAngle>& angles);

} // namespace MORV
