// vexlune-bench [--model PATH] [--cascade PATH] [--runs N] [--labels FILE] [IMAGE...]
// The same photos through the module's detector and through OpenCV's
// CascadeClassifier::detectMultiScale (scale factor 1.1, 3 neighbours, grey
// input) with the cascade the model was compiled from, alternating, the
// median of several runs each, single-threaded and with every thread.
// Prints both times, their ratio (ours / OpenCV) per photo and in total, and
// with a label file the faces each found (intersection over union >= 0.3).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "BenchDetector.h"
#include "BenchImage.h"
#include "FaceLabels.h"
#include "models/compiler/ModelSettings.h"

using namespace VexluneBench;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : (v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]));
}

// The main cascade a shipped model is compiled from (the first model's for
// any other file).
std::string defaultCascade(const std::string& model)
{
    std::string stem = fileNameOf(model);
    stem = stem.substr(0, stem.find('.'));
    const std::vector<VexluneModels::DetectorSettings> shipped = VexluneModels::shippedDetectors();
    std::string file = shipped.front().main.cascadeFile;
    for (const VexluneModels::DetectorSettings& d : shipped)
        if (d.name == stem)
            file = d.main.cascadeFile;
    return std::string(VEXLUNE_HAARCASCADE_DIR) + "/" + file;
}

struct Photo {
    std::string path;
    RgbImage rgb;
    cv::Mat grey;
};

} // namespace

int main(int argc, char** argv)
{
    std::string model = std::string(VEXLUNE_MODULE_DIR) + "/Detector1.bin";
    std::string cascade;
    std::string labelsPath = std::string(VEXLUNE_TESTDATA_DIR) + "/faces.txt";
    int runs = 5;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.compare(0, 2, "--") == 0 && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--model") model = v;
            else if (a == "--cascade") cascade = v;
            else if (a == "--runs") runs = std::max(1, std::atoi(v.c_str()));
            else if (a == "--labels") labelsPath = v;
            else {
                std::fprintf(stderr, "vexlune-bench: unknown option %s\n", a.c_str());
                return 2;
            }
        } else {
            paths.push_back(a);
        }
    }
    if (cascade.empty())
        cascade = defaultCascade(model);
    if (paths.empty())
        for (const char* f : {"astronaut.png", "grace_hopper.jpg", "solvay_1927.png", "iceblock_noface.jpg"})
            paths.push_back(std::string(VEXLUNE_TESTDATA_DIR) + "/" + f);

    FaceBoxes labels;
    {
        std::ifstream in(labelsPath);
        std::string error;
        if (in && !readFaceBoxes(in, labels, error))
            std::fprintf(stderr, "vexlune-bench: %s: %s\n", labelsPath.c_str(), error.c_str());
    }

    std::vector<Photo> photos;
    for (const std::string& p : paths) {
        Photo photo;
        std::string error;
        photo.path = p;
        if (!loadRgbImage(p, photo.rgb, error)) {
            std::fprintf(stderr, "vexlune-bench: %s\n", error.c_str());
            return 1;
        }
        cv::Mat rgb(photo.rgb.height, photo.rgb.width, CV_8UC3, photo.rgb.pixels.data());
        cv::cvtColor(rgb, photo.grey, cv::COLOR_RGB2GRAY);
        photos.push_back(std::move(photo));
    }

    cv::CascadeClassifier classifier;
    if (!classifier.load(cascade)) {
        std::fprintf(stderr, "vexlune-bench: OpenCV cannot load %s\n", cascade.c_str());
        return 1;
    }
    std::printf("model %s against %s, median of %d runs\n", model.c_str(), cascade.c_str(), runs);

    for (int threads : {1, 0}) {
        setThreadCount(threads);
        cv::setNumThreads(threads == 1 ? 1 : cv::getNumberOfCPUs());
        BenchDetector detector;
        std::string error;
        if (!detector.load(model, error)) {
            std::fprintf(stderr, "vexlune-bench: %s\n", error.c_str());
            return 1;
        }
        std::printf("\n%s\n%-24s %10s %10s %7s   %s\n", threads == 1 ? "single-threaded" : "all threads", "photo",
                    "ours ms", "opencv ms", "ratio", "faces found ours / opencv (true, false)");
        double totalOurs = 0.0, totalCv = 0.0;
        for (Photo& photo : photos) {
            std::vector<double> ours, theirs;
            std::vector<DetectedFace> faces;
            std::vector<cv::Rect> cvFaces;
            for (int r = 0; r < runs; ++r) {
                double s = 0.0;
                if (!detector.detect(photo.rgb, faces, s, error)) {
                    std::fprintf(stderr, "vexlune-bench: %s: %s\n", photo.path.c_str(), error.c_str());
                    return 1;
                }
                ours.push_back(s);
                auto t0 = std::chrono::steady_clock::now();
                classifier.detectMultiScale(photo.grey, cvFaces, 1.1, 3);
                theirs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            }
            const double mo = median(ours), mc = median(theirs);
            totalOurs += mo;
            totalCv += mc;
            std::vector<FaceBox> oursBoxes, cvBoxes;
            for (const DetectedFace& f : faces)
                oursBoxes.push_back(FaceBox{double(f.x), double(f.y), double(f.width), double(f.height), f.confidence});
            for (const cv::Rect& r : cvFaces)
                cvBoxes.push_back(FaceBox{double(r.x), double(r.y), double(r.width), double(r.height), 0.0});
            const std::vector<FaceBox>& truth = labels[fileNameOf(photo.path)];
            MatchCounts a = matchFaces(truth, oursBoxes, 0.3), b = matchFaces(truth, cvBoxes, 0.3);
            std::printf("%-24s %10.2f %10.2f %7.3f   %d, %d / %d, %d (of %zu)\n", fileNameOf(photo.path).c_str(),
                        mo * 1e3, mc * 1e3, mc > 0.0 ? mo / mc : 0.0, a.truePositives, a.falsePositives,
                        b.truePositives, b.falsePositives, truth.size());
        }
        std::printf("%-24s %10.2f %10.2f %7.3f\n", "total", totalOurs * 1e3, totalCv * 1e3,
                    totalCv > 0.0 ? totalOurs / totalCv : 0.0);
    }
    return 0;
}
