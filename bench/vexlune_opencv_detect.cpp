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
#include "commandline/ToolCommandLine.h"

using namespace VexluneBench;

namespace {

const char kDescription[] =
    "OpenCV's detectMultiScale (scale 1.1, 3 neighbours, grey) with the model's cascades or the one\n"
    "given, printed as vexlune-detect's lines (FILE alone, FILE x y width height 0 cascade), then\n"
    "# seconds S, the time inside OpenCV's detector.\n";

} // namespace

int main(int argc, char** argv)
{
    std::string model = std::string(VEXLUNE_MODULE_DIR) + "/Detector1.bin";
    std::string cascade;
    std::vector<std::string> images;
    VexluneCommandLine::ToolCommandLine app(kDescription, "vexlune-opencv-detect");
    app.add_option("IMAGE", images, "photos (BMP, JPEG, PNG)")->required()->type_name("");
    app.add_option("--model", model,
                   "the model whose cascades are run (default: Detector1.bin beside the module; Detector2 adds the "
                   "profile cascade and its mirror)")
        ->type_name("PATH");
    app.add_option("--cascade", cascade, "one OpenCV cascade file to run instead of the model's")->type_name("PATH");
    if (const int done = app.ParseOrAnswer(argc, argv); done >= 0)
        return done;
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
