/*
 * Turns a model's hits on labelled photos into per-photo records, with the swept classifier's
 * confidences converted back to scores. The slope is read from the model first, then a callback
 * sorts the hits of each photo as it is searched.
 */
#include "models/fitter/LevelHits.h"

#include <cmath>

#include "detection/model/DetectorData.h"
#include "models/fitter/LabelledPhotoHits.h"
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
    // The negated test also refuses a NaN slope, along with zero and negative ones, before the
    // division.
    if (!c || !(c->logisticFit.y > 0.0)) {
        error = model + (second ? ": no second classifier" : ": no main classifier");
        return false;
    }
    divisor = 1.0 / c->logisticFit.y;
    return true;
}

} // namespace

bool measureLevelHits(const LevelHitsSource& source, std::vector<PhotoHits>& photos, std::string& error)
{
    double divisor = 0.0;
    if (!divisorOf(source.model, source.second, divisor, error))
        return false;
    const auto visit = [&](const std::string&, const std::vector<VexluneBench::FaceBox>& faces,
                           const VexluneBench::RgbImage&, const std::vector<VexluneBench::DetectedFace>& found) {
        PhotoHits p;
        p.faces = faces;
        for (const VexluneBench::DetectedFace& f : found) {
            const bool swept = (f.detectorId != 0) == source.second;
            if (swept) {
                const double c = f.confidence;
                // Inverts the logistic: confidence 0.5 gives log 1 = 0, so exactly the level; with
                // slope 2 (divisor 0.5), confidence 0.88 gives about level + 1.
                p.swept.push_back(ScoredHit{boxOf(f), source.level + divisor * std::log(c / (1.0 - c))});
            } else if (f.confidence > 0.5) {
                // The other classifier's hits carry no score and count only strictly above 0.5.
                p.kept.push_back(boxOf(f));
            }
        }
        photos.push_back(std::move(p));
    };
    return visitLabelledPhotos(source.model, source.labels, source.photos, visit, error);
}

} // namespace VexluneModels
