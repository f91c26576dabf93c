// vexlune-opencv-detect [--model PATH] [--cascade PATH] IMAGE...
// OpenCV's CascadeClassifier::detectMultiScale (scale factor 1.1, 3
// neighbours, grey input) on each photo with the cascades the model was
// compiled from (Detector2: the profile cascade too, on the photo and on its
// mirror; see OpenCvDetector.h), or with the one cascade given. Prints
// vexlune-detect's lines (a line "FILE" alone for each photo searched, then
// "FILE x y width height 0 cascade" a face), then "# seconds S", the time
// spent in OpenCV's detector, so that vexlune-eval scores them alike.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchImage.h"
#include "OpenCvDetector.h"
#include "ToolHelp.h"

using namespace VexluneBench;

int main(int argc, char** argv)
{
    const std::string usage =
        std::string("usage: vexlune-opencv-detect [--model PATH] [--cascade PATH] IMAGE...\n") +
        "OpenCV's detectMultiScale (scale 1.1, 3 neighbours, grey) with the model's cascades (default\n"
        "Detector1; Detector2 adds the profile cascade and its mirror) or the one given, printed as\n"
        "vexlune-detect's lines (FILE alone, FILE x y width height 0 cascade), then # seconds S.\n";
    if (const int done = AnswerHelpOrVersion(argc, argv, "vexlune-opencv-detect", usage.c_str()); done >= 0)
        return done;
    std::string model = std::string(VEXLUNE_MODULE_DIR) + "/Detector1.bin";
    std::string cascade;
    std::vector<std::string> images;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--model" || a == "--cascade") && i + 1 < argc) {
            (a == "--model" ? model : cascade) = argv[++i];
        } else if (a.compare(0, 2, "--") == 0) {
            std::fputs(usage.c_str(), stderr);
            return 2;
        } else {
            images.push_back(a);
        }
    }
    if (images.empty()) {
        std::fputs(usage.c_str(), stderr);
        return 2;
    }
    bool mirrorSecond = false;
    std::vector<std::string> cascades = cascadesOf(model, mirrorSecond);
    if (!cascade.empty()) {
        cascades = {cascade};
        mirrorSecond = false;
    }
    OpenCvDetector opencv;
    std::string error;
    if (!opencv.load(cascades, mirrorSecond, error)) {
        std::fprintf(stderr, "vexlune-opencv-detect: %s\n", error.c_str());
        return 1;
    }
    return printFacesOfPhotos("vexlune-opencv-detect", images,
                              [&](RgbImage& image, std::vector<DetectedFace>& faces, double& s, std::string&) {
                                  cv::Mat grey, mirroredGrey;
                                  greyViews(rgbMat(image), grey, mirroredGrey);
                                  const auto t0 = std::chrono::steady_clock::now();
                                  faces = opencv.detect(grey, mirroredGrey);
                                  s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                                  return true;
                              });
}
