/*
 * Searches the photos of a label file with one detector and passes each result to the caller's
 * callback before the next photo is loaded, so only one image is held here at a time. The first
 * failure ends the run, and visits already made stand.
 */
#include "models/fitter/LabelledPhotoHits.h"

#include <fstream>

namespace VexluneModels {

VexluneBench::FaceBox boxOf(const VexluneBench::DetectedFace& f)
{
    VexluneBench::FaceBox b;
    b.x = f.x;
    b.y = f.y;
    b.width = f.width;
    b.height = f.height;
    return b;
}

bool visitLabelledPhotos(const std::string& model, const std::string& labels, const std::string& photos,
                         const LabelledPhotoVisit& visit, std::string& error)
{
    std::ifstream in(labels);
    VexluneBench::FaceBoxes boxes;
    if (!in || !VexluneBench::readFaceBoxes(in, boxes, error)) {
        error = labels + ": " + (in ? error : "cannot open");
        return false;
    }
    // Loaded once for the whole run, so a model that fails to load is reported before any visit.
    VexluneBench::BenchDetector detector;
    if (!detector.load(model, error))
        return false;
    for (const auto& [name, faces] : boxes) {
        VexluneBench::RgbImage image;
        if (!VexluneBench::loadRgbImage(photos + "/" + name, image, error))
            return false;
        // Has to precede detect, since the search and the visitor share this one image.
        VexluneBench::swapRedBlue(image);
        std::vector<VexluneBench::DetectedFace> found;
        double seconds = 0.0;
        if (!detector.detect(image, found, seconds, error)) {
            error = name + ": " + error;
            return false;
        }
        visit(name, faces, image, found);
    }
    return true;
}

} // namespace VexluneModels
