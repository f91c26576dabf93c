// OpenCV's own cascade detector (CascadeClassifier::detectMultiScale, scale
// factor 1.1, 3 neighbours, grey input) with the cascades a model was
// compiled from, as the comparison tools run it.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "BenchDetector.h"

namespace VexluneBench {

// The cascade files a shipped model (named by its path or file name) is
// compiled from: its main one and, for a model with a second (profile)
// classifier, that one, which the engine also runs mirrored (mirrorSecond);
// the first shipped model's main cascade for any other file.
std::vector<std::string> cascadesOf(const std::string& model, bool& mirrorSecond);

// A photo's rows as an OpenCV matrix (no copy).
cv::Mat rgbMat(const RgbImage& image);

// The grey photo OpenCV's detector is given (its own RGB to grey conversion)
// and its mirror image.
void greyViews(const cv::Mat& rgb, cv::Mat& grey, cv::Mat& mirroredGrey);

class OpenCvDetector {
public:
    // false with a message naming a cascade OpenCV cannot load.
    bool load(const std::vector<std::string>& cascades, bool mirrorSecond, std::string& error);

    // The cascades' file names, "main + (mirrored) second".
    const std::string& names() const { return names_; }

    // The faces of a grey photo (mirroredGrey: the same flipped left to right):
    // the first cascade's, then each other cascade's on the photo and, with
    // mirrorSecond, on the mirror mapped back (detectorId 1 and 2, as the
    // engine numbers them). A face of a later cascade that overlaps one already
    // kept (intersection over union >= 0.3) is that face and left out, as the
    // engine keeps one hit where its classifiers' hits overlap.
    std::vector<DetectedFace> detect(const cv::Mat& grey, const cv::Mat& mirroredGrey);

private:
    std::vector<cv::CascadeClassifier> classifiers_;
    bool mirrorSecond_ = false;
    std::string names_;
};

} // namespace VexluneBench
