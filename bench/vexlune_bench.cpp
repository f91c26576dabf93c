// vexlune-bench [--model PATH] [--cascade PATH] [--runs N] [--labels FILE] [--no-frames] [--quiet] [IMAGE...]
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
// Progress goes to the standard error stream, a line an image measured
// (--quiet: none).
#include <algorithm>
#include <chrono>
#include <cstdio>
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
#include "commandline/ToolCommandLine.h"
#include "models/compiler/ModelSettings.h"

using namespace VexluneBench;

namespace {

const char kDescription[] =
    "Our detector and OpenCV's cascade detector (detectMultiScale: scale 1.1, 3 neighbours,\n"
    "grey) with the cascades the model was compiled from, on the same photos, alternating:\n"
    "the median time of each, their ratio (ours / OpenCV) and the faces each found,\n"
    "single-threaded and with every thread. Progress goes to the standard error stream.\n"
    "\n"
    "The default run (the three shipped models, the four test photos and three video-sized\n"
    "frames made of them, 5 runs) takes ";
// What the default run costs, measured (--runs 1: 3 minutes).
const char kDefaultRunCost[] = "about 15 minutes on 15 cores";
const char kDescriptionEnd[] = " (--runs 1: a fifth\nof it); one --model or a few IMAGEs make it shorter too.\n";

// Times the project's detector and OpenCV's cascades on the same pictures and prints medians,
// ratios and matched faces. main reads the options, fills in default models and photos, gives
// every photo a label entry and only then appends the generated frames; benchModel relies on that
// order to tell photos from frames. For each model, cascadesOf picks the cascades to compare with,
// and benchModel measures first with one thread and then with all. The first photo, model or
// cascade that fails ends the program with a nonzero status.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // Of 1, 2, 3 and 4 the two middle values give 2.5; an empty list gives 0.
    return v.empty() ? 0.0 : (v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]));
}

// One picture in the forms both sides take; the grey and mirrored copies are made up front so that
// their conversion is not timed.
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
    // Resized to exactly these dimensions, whatever the aspect ratio of the source.
    for (const cv::Size size : {cv::Size(1920, 1080), cv::Size(3840, 2160)}) {
        cv::Mat scaled;
        cv::resize(rgbMat(largest->rgb), scaled, size, 0, 0, cv::INTER_LINEAR);
        frames.push_back(photoOfRgb(std::to_string(size.width) + "x" + std::to_string(size.height) + " scaled", scaled));
    }
    // Black shows through where a photo is shorter than the tallest one of its row.
    cv::Mat tiled(2160, 3840, CV_8UC3, cv::Scalar(0, 0, 0));
    size_t k = 0;
    for (int y = 0; y < tiled.rows;) {
        int rowHeight = 0;
        // Photos repeat in turn, with k carried over from row to row. Those that do not fit are
        // cropped: at x = 3584 a 512 wide photo is cut to 256.
        for (int x = 0; x < tiled.cols; ++k) {
            const cv::Mat src = rgbMat(photos[k % photos.size()].rgb);
            const int w = std::min(src.cols, tiled.cols - x), h = std::min(src.rows, tiled.rows - y);
            src(cv::Rect(0, 0, w, h)).copyTo(tiled(cv::Rect(x, y, w, h)));
            x += w;
            rowHeight = std::max(rowHeight, h);
        }
        // The next row starts below the tallest tile; photos must not be empty, or the loops would
        // not advance.
        y += rowHeight;
    }
    frames.push_back(photoOfRgb("3840x2160 tiled", tiled));
    return frames;
}

// Progress on the standard error stream: a line for each image measured,
// with the time since the start.
class Progress {
public:
    Progress(bool quiet, int total) : mQuiet(quiet), mTotal(total) {}

    void step(const std::string& model, int threads, const std::string& image)
    {
        ++mDone;
        if (mQuiet)
            return;
        const auto seconds = static_cast<long long>(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - mStart).count());
        std::fprintf(stderr, "vexlune-bench: [%d/%d] %s, %s: %s (%lld min %02lld s so far)\n", mDone, mTotal,
                     model.c_str(), threads == 1 ? "single-threaded" : "all threads", image.c_str(), seconds / 60,
                     seconds % 60);
    }

private:
    bool mQuiet;
    int mTotal;
    int mDone = 0;
    std::chrono::steady_clock::time_point mStart = std::chrono::steady_clock::now();
};

// One model against OpenCV on every photo, single-threaded and with every
// thread.
int benchModel(const std::string& model, const std::vector<std::string>& cascades, bool mirrorSecond,
               std::vector<Photo>& photos, FaceBoxes& labels, int runs, Progress& progress)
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
            progress.step(fileNameOf(model), threads, photo.name);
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
    std::vector<std::string> models;
    std::string cascade;
    std::string labelsPath = std::string(VEXLUNE_TESTDATA_DIR) + "/faces.txt";
    int runs = 5;
    bool noFrames = false;
    bool quiet = false;
    std::vector<std::string> paths;
    VexluneCommandLine::ToolCommandLine app(std::string(kDescription) + kDefaultRunCost + kDescriptionEnd,
                                            "vexlune-bench");
    app.add_option("IMAGE", paths, "photos (default: the four test photos)")->type_name("");
    app.AddRepeatable("--model", models,
                      "a model file; repeatable (default: the three shipped models beside the module)", "PATH");
    app.add_option("--cascade", cascade, "one OpenCV cascade file to run instead of each model's")->type_name("PATH");
    app.AddNumber("--runs", runs, "runs of each detector on each image, the median reported (default 5)", 1, 1000);
    app.add_option("--labels", labelsPath, "the label file of the photos (default: the test photos' faces.txt)")
        ->type_name("FILE");
    app.add_flag("--no-frames", noFrames,
                 "without the frames made of the photos (the largest scaled to 1920 x 1080 and 3840 x 2160, all "
                 "tiled over 3840 x 2160)");
    app.add_flag("--quiet", quiet, "no progress");
    if (const int done = app.ParseOrAnswer(argc, argv); done >= 0)
        return done;
    const bool frames = !noFrames;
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

    Progress progress(quiet, static_cast<int>(models.size() * 2 * photos.size()));
    for (const std::string& model : models) {
        bool mirrorSecond = false;
        std::vector<std::string> cascades = cascadesOf(model, mirrorSecond);
        if (!cascade.empty()) {
            cascades = {cascade};
            mirrorSecond = false;
        }
        if (int rc = benchModel(model, cascades, mirrorSecond, photos, labels, runs, progress))
            return rc;
    }
    return 0;
}
