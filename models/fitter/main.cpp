// vexlune-score-fit: fits the tail weights of a cascade (the final score of
// a window that passed every stage) on labelled photos, and writes them as
// the compiler's tail weight file.
//
//   vexlune-score-fit [--cascades DIR] --cascade FILE --out WEIGHTS
//                     --labels FILE --photos DIR [--labels FILE --photos DIR ...]
//                     [--features stump|stage|plain] [--penalty L] [--step S]
//                     [--shifts "DX,DY ..."] [--shifted-from K] [--level E]
//                     [--positive-iou P] [--negative-iou N] [--negative-share F]
//                     [--gain G] [--level-logit T] [--slope S] [--threads N]
//
// Samples: every window of the model's scan that passes all stages, on each
// photo seen in two greys (the luminance of the true colours, and that of
// the picture's blue, green and red bytes taken as red, green and blue, as
// the module's image loader hands photos over; one for a grey photo) and
// mirrored. A window whose intersection over union with a labelled face is
// at least P is a positive, one below N with every labelled face a negative,
// the others are left out. Each labelled face's positives share a weight of
// 1; the negatives share F times the positives' total weight.
// Label files: "FILE x y width height" a face, "FILE" alone a photo without
// faces, '#' comments (tests/data/photos/faces.txt's format); a photo is
// found as DIR/FILE.
//
// Fit: logistic regression with an L2 penalty over the outputs of the
// stumps (stump), or over the stages' sums of their fired weights (stage).
// The weights written are the logistic weights times G (score units per
// unit of logit); the level is the sum of fired weights where the logit is
// T, the slope divisor G * S. plain: no fit and no photos needed, the
// stumps' own weights (the last stage's twice, as the plain tail adds them
// to the stage's own), a level within the range of the final scores,
// divisor S; with --shifts the tail repeats
// them at the window moved by each offset. --level: the level written, on
// the weighted sum of the fired stumps (chosen by measuring the model).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/gil.hpp>

#include "BenchImage.h"
#include "FaceLabels.h"
#include "detection/image/ImageView.h"
#include "detection/image/VqIntegralImage.h"
#include "models/compiler/CascadePlan.h"
#include "models/compiler/ModelBuilder.h"
#include "models/compiler/ModelCompileError.h"
#include "models/compiler/ModelSettings.h"
#include "models/compiler/OpenCvCascade.h"
#include "models/compiler/TailWeights.h"
#include "models/fitter/LogisticFit.h"
#include "models/fitter/PassingWindows.h"

using namespace VexluneModels;

namespace {

struct Options {
    std::string cascades = "/usr/share/opencv4/haarcascades";
    std::string cascade;
    std::string out;
    std::vector<std::pair<std::string, std::string>> sets;  // labels, photos
    std::string features = "stump";
    double penalty = 1.0;
    double step = 2.0;
    double positiveIou = 0.45;
    double negativeIou = 0.2;
    double negativeShare = 1.0;
    double gain = 32.0;
    double levelLogit = 0.0;
    double slope = 1.0;
    int threads = 8;
    std::string shifts;
    double shiftedFrom = 0;
    bool hasLevel = false;
    double level = 0.0;
};

struct Photo {
    std::string name;
    std::string path;
    std::vector<VexluneBench::FaceBox> faces;
};

struct WindowSample {
    std::vector<uint8_t> fired;
    int face = -1;       // global face number for a positive, -1 negative
};

double iou(const VexluneBench::FaceBox& a, double x, double y, double w, double h)
{
    VexluneBench::FaceBox b;
    b.x = x;
    b.y = y;
    b.width = w;
    b.height = h;
    return VexluneBench::intersectionOverUnion(a, b);
}

bool isGrey(const VexluneBench::RgbImage& im)
{
    for (size_t i = 0; i + 2 < im.pixels.size(); i += 3)
        if (im.pixels[i] != im.pixels[i + 1] || im.pixels[i] != im.pixels[i + 2])
            return false;
    return true;
}

void mirror(VexluneBench::RgbImage& im)
{
    for (int y = 0; y < im.height; ++y) {
        uint8_t* row = im.pixels.data() + static_cast<size_t>(y) * im.width * 3;
        for (int a = 0, b = im.width - 1; a < b; ++a, --b)
            for (int c = 0; c < 3; ++c)
                std::swap(row[3 * a + c], row[3 * b + c]);
    }
}

void swapRedBlue(VexluneBench::RgbImage& im)
{
    for (size_t i = 0; i + 2 < im.pixels.size(); i += 3)
        std::swap(im.pixels[i], im.pixels[i + 2]);
}

int usage()
{
    std::fprintf(stderr, "usage: vexlune-score-fit [--cascades DIR] --cascade FILE --out WEIGHTS --labels FILE --photos DIR "
                         "[--labels FILE --photos DIR ...] [options: see the source's head]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    std::string pendingLabels;
    std::string commandLine = "vexlune-score-fit";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.compare(0, 2, "--") != 0 || i + 1 >= argc)
            return usage();
        const std::string v = argv[++i];
        commandLine += " " + a + " " + v;
        auto number = [&](double& target) {
            char* end = nullptr;
            target = std::strtod(v.c_str(), &end);
            if (end == v.c_str() || *end != '\0' || !std::isfinite(target)) {
                std::fprintf(stderr, "vexlune-score-fit: %s: not a number: %s\n", a.c_str(), v.c_str());
                std::exit(2);
            }
        };
        if (a == "--cascades") o.cascades = v;
        else if (a == "--cascade") o.cascade = v;
        else if (a == "--out") o.out = v;
        else if (a == "--labels") pendingLabels = v;
        else if (a == "--photos") {
            if (pendingLabels.empty())
                return usage();
            o.sets.emplace_back(pendingLabels, v);
            pendingLabels.clear();
        } else if (a == "--features") o.features = v;
        else if (a == "--penalty") number(o.penalty);
        else if (a == "--step") number(o.step);
        else if (a == "--positive-iou") number(o.positiveIou);
        else if (a == "--negative-iou") number(o.negativeIou);
        else if (a == "--negative-share") number(o.negativeShare);
        else if (a == "--gain") number(o.gain);
        else if (a == "--level-logit") number(o.levelLogit);
        else if (a == "--slope") number(o.slope);
        else if (a == "--shifts") o.shifts = v;
        else if (a == "--shifted-from") number(o.shiftedFrom);
        else if (a == "--level") { number(o.level); o.hasLevel = true; }
        else if (a == "--threads") { double t = 0; number(t); o.threads = std::max(1, static_cast<int>(t)); }
        else return usage();
    }
    if (o.cascade.empty() || o.out.empty() ||
        (o.features != "stump" && o.features != "stage" && o.features != "plain") ||
        (o.sets.empty() && o.features != "plain"))
        return usage();

    try {
        const std::string cascadePath = o.cascades + "/" + o.cascade;
        const OpenCvCascade cascade = readOpenCvCascade(cascadePath);
        const CascadePlan plan = planCascade(cascade);
        const StumpIndex index(plan);
        DetectorSettings settings;
        settings.name = "probe";
        settings.main.cascadeFile = o.cascade;
        settings.normalizedStep = o.step;
        auto data = buildDetectorData(settings, plan, nullptr);
        compileClassifierFeatures(*data->classifiers[0]);
        const DetectionUtils::VqIntegralClassifier& classifier = *data->classifiers[0];

        // Stump weights (quantised, as in the plan) by stump index.
        std::vector<double> alpha(index.size(), 0.0);
        for (const PlannedFeature& f : plan.features)
            if (f.role == PlanRole::Stump)
                alpha[index.of(f.stage, f.weak)] = f.alpha;
        std::vector<double> stageSum(index.stages(), 0.0);
        for (size_t j = 0; j < index.size(); ++j)
            stageSum[index.stageOf(j)] += alpha[j];

        TailWeights tail;
        tail.cascadeFile = o.cascade;
        tail.weights.resize(index.stages());
        for (size_t k = 0; k < index.stages(); ++k)
            tail.weights[k].assign(index.stageSize(k), 0.0);
        if (!o.shifts.empty())
            tail.shifts = parseTailShifts(o.shifts, "--shifts");
        tail.shiftedFrom = static_cast<size_t>(std::max(0.0, o.shiftedFrom));
        auto write = [&](const std::vector<std::string>& comment) {
            std::ofstream out(o.out);
            if (!out)
                throw ModelCompileError(o.out + ": cannot write");
            writeTailWeights(out, tail, comment);
        };
        if (o.features == "plain") {
            for (size_t j = 0; j < index.size(); ++j) {
                const size_t k = index.stageOf(j);
                tail.weights[k][j - index.of(static_cast<int>(k), 0)] = alpha[j] * (k + 1 == index.stages() ? 2.0 : 1.0);
            }
            // A level inside the range of the evidence of windows that pass,
            // for confidences that do not saturate: the stages' lowest final
            // score, with a quarter of the range to the highest, per offset.
            const double lowest = plan.lowestFinal - plan.evidenceOffset;
            const double highest = plan.highestFinal - plan.evidenceOffset;
            tail.level = o.hasLevel ? o.level : static_cast<double>(tail.shifts.size()) * (0.75 * lowest + 0.25 * highest);
            tail.slopeDivisor = o.slope;
            write({"Plain tail weights of " + o.cascade + " (the stumps' own), written by:", commandLine});
            return 0;
        }

        std::vector<Photo> photos;
        for (const auto& set : o.sets) {
            std::ifstream in(set.first);
            if (!in)
                throw ModelCompileError(set.first + ": cannot open");
            VexluneBench::FaceBoxes boxes;
            std::string error;
            if (!VexluneBench::readFaceBoxes(in, boxes, error))
                throw ModelCompileError(set.first + ": " + error);
            for (const auto& kv : boxes)
                photos.push_back(Photo{kv.first, set.second + "/" + kv.first, kv.second});
        }

        // Every photo in its variants, in parallel; samples per photo.
        std::vector<std::vector<WindowSample>> perPhoto(photos.size());
        std::vector<int> faceBase(photos.size(), 0);
        int faces = 0;
        for (size_t p = 0; p < photos.size(); ++p) {
            faceBase[p] = faces;
            faces += static_cast<int>(photos[p].faces.size()) * 4;  // up to four variants a face
        }
        std::atomic<size_t> next{0};
        std::mutex printLock;
        auto work = [&]() {
            for (size_t p; (p = next++) < photos.size();) {
                const Photo& ph = photos[p];
                VexluneBench::RgbImage rgb;
                std::string error;
                if (!VexluneBench::loadRgbImage(ph.path, rgb, error)) {
                    std::lock_guard<std::mutex> g(printLock);
                    std::fprintf(stderr, "vexlune-score-fit: %s\n", error.c_str());
                    std::exit(1);
                }
                const bool grey = isGrey(rgb);
                int variant = 0, positives = 0, negatives = 0;
                for (int m = 0; m < 2; ++m) {
                    VexluneBench::RgbImage im = rgb;
                    if (m)
                        mirror(im);
                    for (int swap = 0; swap < (grey ? 1 : 2); ++swap, ++variant) {
                        if (swap)
                            swapRedBlue(im);
                        auto view = boost::gil::interleaved_view(
                            im.width, im.height, reinterpret_cast<const boost::gil::rgb8_pixel_t*>(im.pixels.data()),
                            static_cast<std::ptrdiff_t>(im.width) * 3);
                        DetectionUtils::VqIntegralImage integral;
                        integral.build(DetectionUtils::AnyImageView{boost::gil::rgb8c_view_t(view)});
                        std::vector<PassingWindow> windows =
                            passingWindows(classifier, plan, index, *data->samplingFn, integral, im.width, im.height);
                        for (PassingWindow& w : windows) {
                            double best = 0.0;
                            int bestFace = -1;
                            for (size_t f = 0; f < ph.faces.size(); ++f) {
                                VexluneBench::FaceBox lab = ph.faces[f];
                                if (m)
                                    lab.x = im.width - lab.x - lab.width;
                                const double v = iou(lab, w.x, w.y, w.width, w.height);
                                if (v > best) {
                                    best = v;
                                    bestFace = static_cast<int>(f);
                                }
                            }
                            WindowSample s;
                            if (best >= o.positiveIou) {
                                s.face = faceBase[p] + bestFace * 4 + variant;
                                ++positives;
                            } else if (best < o.negativeIou) {
                                ++negatives;
                            } else {
                                continue;
                            }
                            s.fired = std::move(w.fired);
                            perPhoto[p].push_back(std::move(s));
                        }
                    }
                }
                std::lock_guard<std::mutex> g(printLock);
                std::fprintf(stderr, "%s: %zu faces, %d positive and %d negative windows\n", ph.name.c_str(),
                             ph.faces.size(), positives, negatives);
            }
        };
        std::vector<std::thread> pool;
        for (int t = 0; t < o.threads; ++t)
            pool.emplace_back(work);
        for (std::thread& t : pool)
            t.join();

        // The problem: features per window, weights per face and for the negatives.
        const size_t dims = o.features == "stump" ? index.size() : index.stages();
        std::map<int, int> windowsOfFace;
        size_t negatives = 0;
        for (const auto& v : perPhoto)
            for (const WindowSample& s : v) {
                if (s.face >= 0)
                    ++windowsOfFace[s.face];
                else
                    ++negatives;
            }
        const double positiveTotal = static_cast<double>(windowsOfFace.size());
        const double negativeWeight = negatives ? o.negativeShare * positiveTotal / static_cast<double>(negatives) : 0.0;
        LogisticProblem problem;
        problem.dims = dims;
        problem.penalty = o.penalty;
        std::vector<float> x(dims);
        for (const auto& v : perPhoto)
            for (const WindowSample& s : v) {
                std::fill(x.begin(), x.end(), 0.0f);
                for (size_t j = 0; j < index.size(); ++j)
                    if (s.fired[j]) {
                        if (dims == index.size())
                            x[j] = 1.0f;
                        else
                            x[index.stageOf(j)] += static_cast<float>(alpha[j] / stageSum[index.stageOf(j)]);
                    }
                if (s.face >= 0)
                    problem.add(x, 1, 1.0 / windowsOfFace[s.face]);
                else
                    problem.add(x, 0, negativeWeight);
            }
        std::fprintf(stderr, "fitting %zu features on %zu positive windows of %zu face views and %zu negative windows\n",
                     dims, problem.samples() - negatives, windowsOfFace.size(), negatives);
        const LogisticModel model = fitLogistic(problem, 400);

        for (size_t j = 0; j < index.size(); ++j) {
            const size_t k = index.stageOf(j);
            const double w = dims == index.size() ? model.w[j] : model.w[k] * alpha[j] / stageSum[k];
            tail.weights[k][j - index.of(static_cast<int>(k), 0)] = o.gain * w;
        }
        tail.level = o.hasLevel ? o.level : o.gain * (o.levelLogit - model.b);
        tail.slopeDivisor = o.gain * o.slope;

        std::vector<std::string> comment = {
            "Tail weights of " + o.cascade + ", fitted by vexlune-score-fit (models/fitter) with:",
            commandLine,
            std::to_string(problem.samples() - negatives) + " positive windows of " +
                std::to_string(windowsOfFace.size()) + " face views, " + std::to_string(negatives) +
                " negative windows; photos:"};
        std::string names;
        for (const Photo& ph : photos) {
            if (names.size() + ph.name.size() > 90) {
                comment.push_back("  " + names);
                names.clear();
            }
            names += (names.empty() ? "" : " ") + ph.name;
        }
        if (!names.empty())
            comment.push_back("  " + names);
        write(comment);
        std::fprintf(stderr, "intercept %.4f, level %.4f, divisor %.4f\n", model.b, tail.level, tail.slopeDivisor);
    } catch (const ModelCompileError& e) {
        std::fprintf(stderr, "vexlune-score-fit: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vexlune-score-fit: %s\n", e.what());
        return 1;
    } catch (const char* e) {
        std::fprintf(stderr, "vexlune-score-fit: %s\n", e);
        return 1;
    }
    return 0;
}
