// vexlune-eval [--all-labels] [--curve] LABELS DETECTIONS
// Scores detections (vexlune-detect's lines "FILE x y width height confidence
// detectorID" or vexlune-host's JSON records, see DetectionInput.h) against a
// label file of face boxes: a detection matches a label of the same image
// when their intersection over union is at least 0.3, greedily, best overlap
// first. A labelled profile face (a label line ending in "profile") may be
// found: a detection matched to it is neither found nor false, and missing it
// is no miss; found, false and misses count the frontal faces. Prints the
// counts per image, then in total. Detections of a photo
// the labels do not list, or input of neither form, are an error (exit 1).
// Only the photos the detections name are scored (vexlune-detect names every
// photo it searched, with or without faces); --all-labels scores every
// labelled photo, counting the faces of the ones not named as misses.
// --curve: the detections' fifth number (the confidence) as a report level
// swept over every value it takes: the faces found and the false hits at each
// level where they change, and the most faces found with at most 0, 1 and 2
// false hits (for detections of a model compiled to report every grouped hit).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "DetectionInput.h"
#include "FaceLabels.h"
#include "commandline/ToolCommandLine.h"

using namespace VexluneBench;

namespace {

MatchCounts countAt(const FaceBoxes& labels, const FaceBoxes& detections, const std::set<std::string>& files,
                    double level)
{
    MatchCounts total;
    const std::vector<FaceBox> none;
    for (const std::string& f : files) {
        auto l = labels.find(f);
        auto d = detections.find(f);
        std::vector<FaceBox> kept;
        if (d != detections.end())
            for (const FaceBox& b : d->second)
                if (b.confidence >= level)
                    kept.push_back(b);
        total += matchFaces(l == labels.end() ? none : l->second, kept, 0.3);
    }
    return total;
}

void printCurve(const FaceBoxes& labels, const FaceBoxes& detections, const std::set<std::string>& files)
{
    std::vector<double> levels;
    for (const auto& kv : detections)
        for (const FaceBox& b : kv.second)
            levels.push_back(b.confidence);
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    int best[3] = {0, 0, 0};
    int faces = 0;
    for (const std::string& f : files) {
        auto l = labels.find(f);
        if (l != labels.end())
            faces += frontalFaces(l->second);
    }
    std::printf("level faces false\n");
    int lastFound = -1, lastFalse = -1;
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        const MatchCounts c = countAt(labels, detections, files, *it);
        for (int k = 0; k < 3; ++k)
            if (c.falsePositives <= k)
                best[k] = std::max(best[k], c.truePositives);
        if (c.truePositives != lastFound || c.falsePositives != lastFalse)
            std::printf("%.9g %d %d\n", *it, c.truePositives, c.falsePositives);
        lastFound = c.truePositives;
        lastFalse = c.falsePositives;
    }
    std::printf("faces %d; found with at most 0 false hits %d, 1 false hit %d, 2 false hits %d\n", faces, best[0],
                best[1], best[2]);
}

const char kDescription[] =
    "Detections scored against a label file: true and false positives and misses per photo, then in\n"
    "total (a detection matches a label when their intersection over union is at least 0.3). A\n"
    "profile face (a label line ending in the word profile) may be found: a detection matched to it\n"
    "is neither found nor false, and missing it is no miss.\n"
    "Scores only the photos the detections name; every photo they name must be in LABELS.\n";

} // namespace

int main(int argc, char** argv)
{
    bool allLabels = false, curve = false;
    std::string labelsPath, detectionsPath;
    VexluneCommandLine::ToolCommandLine app(kDescription, "vexlune-eval");
    app.add_option("LABELS", labelsPath, "the label file (FILE x y width height [profile] a face)")->required()->type_name("");
    app.add_option("DETECTIONS", detectionsPath,
                   "vexlune-detect's output or vexlune-host's JSON records (a still's score as the confidence)")
        ->required()
        ->type_name("");
    app.add_flag("--all-labels", allLabels,
                 "score every labelled photo, the faces of photos without detections as misses");
    app.add_flag("--curve", curve,
                 "sweep the detections' confidence as a report level: faces and false hits at each level, and "
                 "the most faces found with at most 0, 1 and 2 false hits");
    if (const int done = app.ParseOrAnswer(argc, argv); done >= 0)
        return done;
    const char* const paths[] = {labelsPath.c_str(), detectionsPath.c_str()};
    FaceBoxes labels, detections;
    for (int i = 0; i < 2; ++i) {
        std::ifstream in(paths[i]);
        std::string error;
        if (!in) {
            std::fprintf(stderr, "vexlune-eval: cannot open %s\n", paths[i]);
            return 1;
        }
        if (!(i == 0 ? readFaceBoxes(in, labels, error) : readDetections(in, detections, error))) {
            std::fprintf(stderr, "vexlune-eval: %s: %s\n", paths[i], error.c_str());
            return 1;
        }
    }
    for (const auto& kv : detections)
        if (!labels.count(kv.first)) {
            std::fprintf(stderr, "vexlune-eval: %s names %s, which %s does not list (a face line of "
                                 "vexlune-detect ends in six numbers: x y width height confidence detectorID)\n",
                         paths[1], kv.first.c_str(), paths[0]);
            return 1;
        }
    std::set<std::string> files;
    int unscored = 0;
    for (const auto& kv : labels) {
        if (allLabels || detections.count(kv.first))
            files.insert(kv.first);
        else
            ++unscored;
    }
    for (const auto& kv : detections)
        files.insert(kv.first);
    if (unscored > 0)
        std::fprintf(stderr, "vexlune-eval: %d labelled photos are not in the detections and not scored "
                             "(--all-labels counts their faces as misses)\n", unscored);

    if (curve) {
        printCurve(labels, detections, files);
        return 0;
    }
    MatchCounts total;
    const std::vector<FaceBox> none;
    for (const std::string& f : files) {
        auto l = labels.find(f);
        auto d = detections.find(f);
        MatchCounts c = matchFaces(l == labels.end() ? none : l->second, d == detections.end() ? none : d->second, 0.3);
        std::printf("%s: true positives %d, false positives %d, misses %d, profiles found %d\n", f.c_str(),
                    c.truePositives, c.falsePositives, c.misses, c.profilesFound);
        total += c;
    }
    std::printf("profiles found %d\ntrue positives %d\nfalse positives %d\nmisses %d\n", total.profilesFound,
                total.truePositives, total.falsePositives, total.misses);
    return 0;
}
