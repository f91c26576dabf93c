// A model's hits on each photo of a label file, the photo handed over as the
// single-image request's image loader hands it (the picture's blue byte in
// the red channel, as vexlune-detect --loader-view). Photos are searched one
// after the other in the label file's order, each search spread over the
// pool: the hits do not depend on the threads.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "BenchDetector.h"
#include "BenchImage.h"
#include "FaceLabels.h"

namespace VexluneModels {

// One photo: its name, labelled faces, the image as the detector saw it and
// the model's hits on it.
using LabelledPhotoVisit = std::function<void(const std::string& name, const std::vector<VexluneBench::FaceBox>& faces,
                                              const VexluneBench::RgbImage& image,
                                              const std::vector<VexluneBench::DetectedFace>& hits)>;

// false with a message (a label file, photo or model that cannot be read).
bool visitLabelledPhotos(const std::string& model, const std::string& labels, const std::string& photos,
                         const LabelledPhotoVisit& visit, std::string& error);

// The hit's box as a box to match.
VexluneBench::FaceBox boxOf(const VexluneBench::DetectedFace& f);

} // namespace VexluneModels
