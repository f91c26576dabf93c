#include "models/fitter/LevelHits.h"

#include <cmath>
#include <fstream>

#include "BenchDetector.h"
#include "BenchImage.h"
#include "detection/model/DetectorData.h"
#include "models/writers/ModelFile.h"

namespace VexluneModels {

namespace {

// The swept classifier's slope divisor, from the model's logistic.
bool divisorOf(const std::string& model, bool second, double& divisor, std::string& error)
{
    DetectionUtils::DetectorData data;
    if (!readModelFile(model, data, error))
        return false;
    const auto& c = data.classifiers[second ? 1 : 0];
    if (!c || !(c->logisticFit.y > 0.0)) {
        error = model + (second ? ": no second classifier" : ": no main classifier");
        return false;
    }
    divisor = 1.0 / c->logisticFit.y;
    return true;
}

VexluneBench::FaceBox boxOf(const VexluneBench::DetectedFace& f)
{
    VexluneBench::FaceBox b;
    b.x = f.x;
    b.y = f.y;
    b.width = f.width;
    b.height = f.height;
    return b;
}

} // namespace

bool measureLevelHits(const LevelHitsSource& source, std::vector<PhotoHits>& photos, std::string& error)
{
    std::ifstream in(source.labels);
    VexluneBench::FaceBoxes labels;
    if (!in || !VexluneBench::readFaceBoxes(in, labels, error)) {
        error = source.labels + ": " + (in ? error : "cannot open");
        return false;
    }
    double divisor = 0.0;
    if (!divisorOf(source.model, source.second, divisor, error))
        return false;
    VexluneBench::BenchDetector detector;
    if (!detector.load(source.model, error))
        return false;
    for (const auto& [name, faces] : labels) {
        VexluneBench::RgbImage image;
        if (!VexluneBench::loadRgbImage(source.photos + "/" + name, image, error))
            return false;
        VexluneBench::swapRedBlue(image);
        std::vector<VexluneBench::DetectedFace> found;
        double seconds = 0.0;
        if (!detector.detect(image, found, seconds, error)) {
            error = name + ": " + error;
            return false;
        }
        PhotoHits p;
        p.faces = faces;
        for (const VexluneBench::DetectedFace& f : found) {
            const bool swept = (f.detectorId != 0) == source.second;
            if (swept) {
                const double c = f.confidence;
                p.swept.push_back(ScoredHit{boxOf(f), source.level + divisor * std::log(c / (1.0 - c))});
            } else if (f.confidence > 0.5) {
                p.kept.push_back(boxOf(f));
            }
        }
        photos.push_back(std::move(p));
    }
    return true;
}

} // namespace VexluneModels
