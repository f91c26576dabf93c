// vexlune-bench [--model PATH] [--cascade PATH] [--runs N] [--labels FILE] [--no-frames] [IMAGE...]
// The same photos through the module's detector and through OpenCV's
// CascadeClassifier::detectMultiScale (scale factor 1.1, 3 neighbours, grey
// input) with the cascades the model was compiled from, alternating, the
// median of several runs each, single-threaded and with every thread.
// Without --model, the three shipped models in turn. A model with a second
// (profile) classifier is compared with OpenCV running that cascade too, on
// the image and on its mirror image (the engine mirrors it into a third);
// their faces count with the frontal ones (OpenCvDetector.h).
// Besides the photos, three video-sized frames made of them (unless
// --no-frames): the Solvay photo scaled to 1920 x 1080 and to 3840 x 2160,
// and the four photos tiled over 3840 x 2160.
// Prints both times, their ratio (ours / OpenCV) per image and in total, and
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
#include "OpenCvDetector.h"
#include "ToolHelp.h"
#include "models/compiler/ModelSettings.h"

using namespace VexluneBench;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : (v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]));
}

struct Photo {
    std::string name;
    RgbImage rgb;
    cv::Mat grey;
    cv::Mat mirroredGrey;
};

Photo photoOfRgb(const std::string& name, const cv::Mat& rgb)
{
    Photo photo;
    photo.name = name;
    photo.rgb.width = rgb.cols;
    photo.rgb.height = rgb.rows;
    photo.rgb.pixels.resize(static_cast<size_t>(rgb.cols) * rgb.rows * 3);
    for (int y = 0; y < rgb.rows; ++y)
        std::copy(rgb.ptr<uint8_t>(y), rgb.ptr<uint8_t>(y) + rgb.cols * 3,
                  photo.rgb.pixels.begin() + static_cast<ptrdiff_t>(y) * rgb.cols * 3);
    greyViews(rgb, photo.grey, photo.mirroredGrey);
    return photo;
}

// The video-sized frames made of the photos (the largest one scaled, all
// tiled).
std::vector<Photo> framesOf(const std::vector<Photo>& photos)
{
    std::vector<Photo> frames;
    if (photos.empty())
        return frames;
    const Photo* largest = &photos.front();
    for (const Photo& p : photos)
        if (p.rgb.width * p.rgb.height > largest->rgb.width * largest->rgb.height)
            largest = &p;
    for (const cv::Size size : {cv::Size(1920, 1080), cv::Size(3840, 2160)}) {
        cv::Mat scaled;
        cv::resize(rgbMat(largest->rgb), scaled, size, 0, 0, cv::INTER_LINEAR);
        frames.push_back(photoOfRgb(std::to_string(size.width) + "x" + std::to_string(size.height) + " scaled", scaled));
    }
    cv::Mat tiled(2160, 3840, CV_8UC3, cv::Scalar(0, 0, 0));
    size_t k = 0;
    for (int y = 0; y < tiled.rows;) {
        int rowHeight = 0;
        for (int x = 0; x < tiled.cols; ++k) {
            const cv::Mat src = rgbMat(photos[k % photos.size()].rgb);
            const int w = std::min(src.cols, tiled.cols - x), h = std::min(src.rows, tiled.rows - y);
            src(cv::Rect(0, 0, w, h)).copyTo(tiled(cv::Rect(x, y, w, h)));
            x += w;
            rowHeight = std::max(rowHeight, h);
        }
        y += rowHeight;
    }
    frames.push_back(photoOfRgb("3840x2160 tiled", tiled));
    return frames;
}

// One model against OpenCV on every photo, single-threaded and with every
// thread.
int benchModel(const std::string& model, const std::vector<std::string>& cascades, bool mirrorSecond,
               std::vector<Photo>& photos, FaceBoxes& labels, int runs)
{
    OpenCvDetector opencv;
    std::string error;
    if (!opencv.load(cascades, mirrorSecond, error)) {
        std::fprintf(stderr, "vexlune-bench: %s\n", error.c_str());
        return 1;
    }
    const std::string& names = opencv.names();
    std::printf("\nmodel %s against %s, median of %d runs\n", fileNameOf(model).c_str(), names.c_str(), runs);

    for (int threads : {1, 0}) {
        setThreadCount(threads);
        cv::setNumThreads(threads == 1 ? 1 : cv::getNumberOfCPUs());
        BenchDetector detector;
        if (!detector.load(model, error)) {
            std::fprintf(stderr, "vexlune-bench: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s\n%-24s %10s %10s %7s   %s\n", threads == 1 ? "single-threaded" : "all threads", "image",
                    "ours ms", "opencv ms", "ratio", "faces found ours / opencv (true, false)");
        double totalOurs = 0.0, totalCv = 0.0;
        for (Photo& photo : photos) {
            std::vector<double> ours, theirs;
            std::vector<DetectedFace> faces;
            std::vector<DetectedFace> cvFaces;
            for (int r = 0; r < runs; ++r) {
                double s = 0.0;
                if (!detector.detect(photo.rgb, faces, s, error)) {
                    std::fprintf(stderr, "vexlune-bench: %s: %s\n", photo.name.c_str(), error.c_str());
                    return 1;
                }
                ours.push_back(s);
                auto t0 = std::chrono::steady_clock::now();
                cvFaces = opencv.detect(photo.grey, photo.mirroredGrey);
                theirs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            }
            const double mo = median(ours), mc = median(theirs);
            const bool isPhoto = labels.count(photo.name) != 0;
            if (isPhoto) {
                totalOurs += mo;
                totalCv += mc;
            }
            const std::vector<FaceBox> oursBoxes = boxesOf(faces), cvBoxes = boxesOf(cvFaces);
            std::printf("%-24s %10.2f %10.2f %7.3f", photo.name.c_str(), mo * 1e3, mc * 1e3, mc > 0.0 ? mo / mc : 0.0);
            if (isPhoto) {
                const std::vector<FaceBox>& truth = labels[photo.name];
                MatchCounts a = matchFaces(truth, oursBoxes, 0.3), b = matchFaces(truth, cvBoxes, 0.3);
                std::printf("   %d, %d / %d, %d (of %zu)", a.truePositives, a.falsePositives, b.truePositives,
                            b.falsePositives, truth.size());
            } else {
                std::printf("   %zu / %zu found", faces.size(), cvFaces.size());
            }
            std::printf("\n");
        }
        std::printf("%-24s %10.2f %10.2f %7.3f\n", "photos total", totalOurs * 1e3, totalCv * 1e3,
                    totalCv > 0.0 ? totalOurs / totalCv : 0.0);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (const int done = AnswerHelpOrVersion(argc, argv, "vexlune-bench",
                                             "usage: vexlune-bench [--model PATH] [--cascade PATH] [--runs N] "
                                             "[--labels FILE] [--no-frames] [IMAGE...]\n"
                                             "Our detector and OpenCV's on the same photos: times, ratios, faces.\n");
        done >= 0)
        return done;
    std::vector<std::string> models;
    std::string cascade;
    std::string labelsPath = std::string(VEXLUNE_TESTDATA_DIR) + "/faces.txt";
    int runs = 5;
    bool frames = true;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--no-frames") {
            frames = false;
        } else if (a.compare(0, 2, "--") == 0 && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--model") models.push_back(v);
            else if (a == "--cascade") cascade = v;
            else if (a == "--runs") runs = std::max(1, std::atoi(v.c_str()));
            else if (a == "--labels") labelsPath = v;
            else {
                std::fprintf(stderr, "vexlune-bench: unknown option %s\n", a.c_str());
                return 2;
            }
        } else if (a.compare(0, 2, "--") == 0) {
            std::fprintf(stderr, "vexlune-bench: unknown option %s\n", a.c_str());
            return 2;
        } else {
            paths.push_back(a);
        }
    }
    if (models.empty())
        for (const VexluneModels::DetectorSettings& d : VexluneModels::shippedDetectors())
            models.push_back(std::string(VEXLUNE_MODULE_DIR) + "/" + d.name + ".bin");
    if (paths.empty())
        for (const char* f : {"astronaut.png", "grace_hopper.jpg", "solvay_1927.png", "rocket.jpg"})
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
        RgbImage rgb;
        std::string error;
        if (!loadRgbImage(p, rgb, error)) {
            std::fprintf(stderr, "vexlune-bench: %s\n", error.c_str());
            return 1;
        }
        photos.push_back(photoOfRgb(fileNameOf(p), rgbMat(rgb)));
        labels[fileNameOf(p)];   // a photo without label line has no face
    }
    if (frames) {
        std::vector<Photo> made = framesOf(photos);
        for (Photo& f : made)
            photos.push_back(std::move(f));
    }

    for (const std::string& model : models) {
        bool mirrorSecond = false;
        std::vector<std::string> cascades = cascadesOf(model, mirrorSecond);
        if (!cascade.empty()) {
            cascades = {cascade};
            mirrorSecond = false;
        }
        if (int rc = benchModel(model, cascades, mirrorSecond, photos, labels, runs))
            return rc;
    }
    return 0;
}
