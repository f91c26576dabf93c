// vexlune-detect [--model PATH] [--threads N] [--loader-view] IMAGE...
// Finds the faces in each photo with a detector model and prints one line a
// face, "FILE x y width height confidence detectorID", and a line "FILE" alone
// for every photo searched (so that a photo without faces is scored as
// searched), then "# seconds S",
// the time spent inside the detector's detect calls only. --threads 1 runs
// single-threaded, 0 (the default) uses every processor. --loader-view hands
// each photo over as the single-image request's image loader does: the
// picture's blue, green and red bytes in that order in the red, green and
// blue channels of the view, so that the detector sees the same grey values
// as on that road (its luminance weights the blue byte as red).
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "BenchDetector.h"
#include "BenchImage.h"
#include "commandline/ToolCommandLine.h"

using namespace VexluneBench;

namespace {

const char kDescription[] =
    "The detector alone on photos: one line a face, FILE x y width height confidence detectorID; a\n"
    "line FILE alone for each photo searched; then # seconds S, the time inside the detect calls.\n"
    "A photo that cannot be read or decoded is named on the standard error stream (exit code 1)\n"
    "and the others are still searched.\n";

} // namespace

int main(int argc, char** argv)
{
    std::string model = std::string(VEXLUNE_MODULE_DIR) + "/Detector1.bin";
    int threads = 0;
    bool loaderView = false;
    std::vector<std::string> images;
    VexluneCommandLine::ToolCommandLine app(kDescription, "vexlune-detect");
    app.add_option("IMAGE", images, "photos (BMP, JPEG, PNG)")->required()->type_name("");
    app.add_option("--model", model, "the detector model file (default: Detector1.bin beside the module)")
        ->type_name("PATH");
    app.AddNumber("--threads", threads, "the detector's threads: 1 single-threaded, 0 (default) every processor", 0,
                  1024);
    app.add_flag("--loader-view", loaderView,
                 "the photo as the single-image request's loader hands it over (blue byte in the red channel): "
                 "that request's faces exactly");
    if (const int done = app.ParseOrAnswer(argc, argv); done >= 0)
        return done;
    setThreadCount(threads);
    BenchDetector detector;
    std::string error;
    if (!detector.load(model, error)) {
        std::fprintf(stderr, "vexlune-detect: %s\n", error.c_str());
        return 1;
    }
    return printFacesOfPhotos("vexlune-detect", images,
                              [&](RgbImage& image, std::vector<DetectedFace>& faces, double& s, std::string& e) {
                                  if (loaderView)
                                      swapRedBlue(image);
                                  return detector.detect(image, faces, s, e);
                              });
}
