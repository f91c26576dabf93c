/*
 * Writes the faces found in an image, and the angles that were not searched, into a request's
 * property list. AppendSingleImageFaces goes over the faces once and gathers two forms of each, a
 * pixel box in rects and a normalized box in liteFaces, before it writes either to the result.
 * Nodes nest by call order, so an entry must be added between the BeginNode and EndNode of the
 * container it belongs to.
 */
#include "MORVPlugin/Vexlune/source/SingleImageResult.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "MORVPlugin/Vexlune/source/FaceRect.h"

namespace MORV {

void WriteNormRect(const char* key, PropertyList& list, const double rect[4])
{
    list.BeginNode(key);
    list.AddFloat64("blx", rect[0]);
    list.AddFloat64("bly", rect[1]);
    list.AddFloat64("trx", rect[2]);
    list.AddFloat64("try", rect[3]);
    list.EndNode();
}

PropertyList BuildLiteFace(const double rect[4], double rotation, double score, double detectorScore)
{
    PropertyList face;
    WriteNormRect("NormRect", face, rect);
    face.AddFloat64("Rotation", rotation);
    face.AddFloat64("Score", score);
    face.AddFloat64("DetectorScore", detectorScore);
    return face;
}

void BuildAllFaces(PropertyList& out, const std::vector<PropertyList>& faces)
{
    out.BeginNode("AllFaces");
    for (size_t i = 0; i < faces.size(); ++i)
        out.SetList(("Face_" + std::to_string(i)).c_str(), faces[i]);
    out.EndNode();
}

void AppendSingleImageFaces(PropertyList& result, const FaceRecordArray& faces, bool scaling, float f, int32_t W,
                            int32_t H)
{
    PropertyList rects;
    std::vector<PropertyList> liteFaces;
    for (const FaceRecord& face : faces) {
        int32_t x1 = face.x;
        int32_t y1 = face.y;
        int32_t x2 = face.x + face.width;
        int32_t y2 = face.y + face.height;
        if (scaling) {
            // The edges are scaled rather than the width, and the cast truncates toward zero: x 3
            // and width 5 with f 1.5 give the edges 4 and 12.
            x1 = static_cast<int32_t>(static_cast<float>(x1) * f);
            y1 = static_cast<int32_t>(static_cast<float>(y1) * f);
            x2 = static_cast<int32_t>(static_cast<float>(x2) * f);
            y2 = static_cast<int32_t>(static_cast<float>(y2) * f);
        }
        // W and H are the size of the unscaled image, so clamping has to follow scaling. Both must
        // be above 0, since they are also the divisors below.
        x1 = std::clamp(x1, 0, W);
        x2 = std::clamp(x2, 0, W);
        y1 = std::clamp(y1, 0, H);
        y2 = std::clamp(y2, 0, H);
        BeginRectsEntry(rects, x1, y1, x2, y2);
        // A negative detectorConfidence counts as not set, and confidence is then reported under
        // both keys.
        const double detectorConfidence = face.detectorConfidence >= 0.0 ? face.detectorConfidence : face.confidence;
        rects.AddFloat64("confidence", face.confidence);
        rects.AddFloat64("detectorConfidence", detectorConfidence);
        rects.AddSInt32("width", W);
        rects.AddSInt32("height", H);
        rects.EndNode();
        // The y axis is turned over here, so y2 gives the bottom edge. In a 200 x 100 image the
        // box from 20, 10 to 60, 50 becomes 0.1, 0.5, 0.3, 0.9.
        const double norm[4] = {std::max(double(x1) / W, 0.0), 1.0 - std::min(double(y2) / H, 1.0),
                                std::min(double(x2) / W, 1.0), 1.0 - std::max(double(y1) / H, 0.0)};
        liteFaces.push_back(BuildLiteFace(norm, 0.0, face.confidence, detectorConfidence));
    }
    if (rects.GetDataUsed() > 0) {
        result.BeginNode("frame");
        result.SetList("allRects", rects);
        result.EndNode();
    }
    // Unlike "frame", this container is written even when no face was found.
    BuildAllFaces(result, liteFaces);
}

void AppendLeftOutAngles(PropertyList& result, const std::vector<LeftOutAngle>& angles)
{
    if (angles.empty())
        return;
    result.BeginNode("AnglesLeftOut");
    for (size_t i = 0; i < angles.size(); ++i) {
        const LeftOutAngle& a = angles[i];
        result.BeginNode(("Angle_" + std::to_string(i)).c_str());
        result.AddFloat64("Degrees", a.degrees);
        // A bytesNeeded above 0 selects the budget text, and the pixel figures are then left out.
        // Pixel counts are rounded to whole numbers, so 1000.4 is shown as 1000.
        const std::string reason =
            a.bytesNeeded > 0
                ? "the search at this angle would hold " + std::to_string(a.bytesNeeded) +
                      " bytes, over the request's memory budget of " + std::to_string(a.budget) + " bytes"
                : "the turned picture would need " + std::to_string(std::llround(a.pixelsNeeded)) +
                      " pixels, over the bound of " + std::to_string(std::llround(a.pixelBound)) +
                      " (4 x the picture's pixels + 4 Mpx)";
        result.AddKey("Reason");
        result.AddString(reason.c_str());
        result.EndNode();
    }
    result.EndNode();
}

} // namespace MORV
