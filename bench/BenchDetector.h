// The module's face detector as the tools drive it: a model loaded through
// the detector interface, photos handed over as upright rgb8 views.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchImage.h"
#include "FaceLabels.h"

namespace VexluneBench {

struct DetectedFace {
    int x = 0, y = 0, width = 0, height = 0;
    double confidence = 0.0;
    int detectorId = 0;
    double angle = 0.0;  // in-plane rotation in radians
};

// The faces as boxes to match (the confidence kept).
std::vector<FaceBox> boxesOf(const std::vector<DetectedFace>& faces);

// vexlune-detect's lines of one photo searched: "PATH" alone, then a line
// "PATH x y width height confidence detectorID" a face.
void printDetectLines(std::FILE* out, const std::string& path, const std::vector<DetectedFace>& faces);

// One photo's faces and the seconds the finder took; false with a message.
using FaceFinder =
    std::function<bool(RgbImage& image, std::vector<DetectedFace>& faces, double& seconds, std::string& error)>;

// vexlune-detect's output of the photos: each decoded and handed to find, its
// lines printed on the standard output, then "# seconds S" (the finder's total
// time). A photo that cannot be decoded or searched is named on the standard
// error stream after the tool's name and the others are still searched; the
// exit code is 1 then, else 0.
int printFacesOfPhotos(const char* tool, const std::vector<std::string>& paths, const FaceFinder& find);

// Threads of the threading layer for detectors made afterwards: 1 single
// threaded, 0 every processor.
void setThreadCount(int threads);

class BenchDetector {
public:
    BenchDetector();
    ~BenchDetector();
    bool load(const std::string& modelPath, std::string& error);
    // Faces of one photo and the seconds spent inside the detect call.
    bool detect(const RgbImage& image, std::vector<DetectedFace>& faces, double& seconds, std::string& error);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace VexluneBench
