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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "BenchDetector.h"
#include "BenchImage.h"
#include "ToolHelp.h"

using namespace VexluneBench;

int main(int argc, char** argv)
{
    if (const int done = AnswerHelpOrVersion(argc, argv, "vexlune-detect",
                                             "usage: vexlune-detect [--model PATH] [--threads N] [--loader-view] IMAGE...\n"
                                             "One line a face, FILE x y width height confidence detectorID; a\n"
                                             "line FILE alone for each photo searched; then # seconds S.\n"
                                             "--loader-view: the photo as the single-image request's loader hands it\n"
                                             "over (blue byte in the red channel): that request's faces exactly.\n");
        done >= 0)
        return done;
    std::string model = std::string(VEXLUNE_MODULE_DIR) + "/Detector1.bin";
    int threads = 0;
    bool loaderView = false;
    std::vector<std::string> images;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--model" || a == "--threads") && i + 1 < argc) {
            if (a == "--model")
                model = argv[++i];
            else
                threads = std::atoi(argv[++i]);
        } else if (a == "--loader-view") {
            loaderView = true;
        } else if (a.compare(0, 2, "--") == 0) {
            std::fprintf(stderr, "usage: vexlune-detect [--model PATH] [--threads N] [--loader-view] IMAGE...\n");
            return 2;
        } else {
            images.push_back(a);
        }
    }
    if (images.empty()) {
        std::fprintf(stderr, "usage: vexlune-detect [--model PATH] [--threads N] [--loader-view] IMAGE...\n");
        return 2;
    }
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
