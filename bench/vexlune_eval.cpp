// vexlune-eval [--all-labels] [--curve] LABELS DETECTIONS
// Scores detections (vexlune-detect's lines "FILE x y width height confidence
// detectorID" or vexlune-host's JSON records, see DetectionInput.h) against a
// label file of face boxes: a detection matches a label of the same image
// when their intersection over union is at least 0.3, greedily, best overlap
// first. Prints the counts per image, then in total. Detections of a photo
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
#include <vector>

#include "DetectionInput.h"
#include "FaceLabels.h"
#include "ToolHelp.h"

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
        MatchCounts c = matchFaces(l == labels.end() ? none : l->second, kept, 0.3);
        total.truePositives += c.truePositives;
        total.falsePositives += c.falsePositives;
        total.misses += c.misses;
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
            faces += static_cast<int>(l->second.size());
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

} // namespace

int main(int argc, char** argv)
{
    const char* usage = "usage: vexlune-eval [--all-labels] [--curve] LABELS DETECTIONS\n"
                        "DETECTIONS: vexlune-detect's output or vexlune-host's JSON records (a still's\n"
                        "score as the confidence); every photo they name must be in LABELS.\n"
                        "Scores only the photos the detections name; --all-labels scores every labelled\n"
                        "photo, the faces of photos without detections as misses. --curve sweeps the\n"
                        "detections' confidence as a report level: faces and false hits at each level,\n"
                        "and the most faces found with at most 0, 1 and 2 false hits.\n";
    if (const int done = AnswerHelpOrVersion(argc, argv, "vexlune-eval", usage); done >= 0)
        return done;
    bool allLabels = false, curve = false;
    int first = 1;
    for (; first < argc && std::string(argv[first]).compare(0, 2, "--") == 0; ++first) {
        const std::string a = argv[first];
        if (a == "--all-labels")
            allLabels = true;
        else if (a == "--curve")
            curve = true;
        else
            break;
    }
    if (argc - first != 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    argv += first - 1;
    FaceBoxes labels, detections;
    for (int i = 1; i <= 2; ++i) {
        std::ifstream in(argv[i]);
        std::string error;
        if (!in) {
            std::fprintf(stderr, "vexlune-eval: cannot open %s\n", argv[i]);
            return 1;
        }
        if (!(i == 1 ? readFaceBoxes(in, labels, error) : readDetections(in, detections, error))) {
            std::fprintf(stderr, "vexlune-eval: %s: %s\n", argv[i], error.c_str());
            return 1;
        }
    }
    for (const auto& kv : detections)
        if (!labels.count(kv.first)) {
            std::fprintf(stderr, "vexlune-eval: %s names %s, which %s does not list (a face line of "
                                 "vexlune-detect ends in six numbers: x y width height confidence detectorID)\n",
                         argv[2], kv.first.c_str(), argv[1]);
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
        std::printf("%s: true positives %d, false positives %d, misses %d\n", f.c_str(), c.truePositives,
                    c.falsePositives, c.misses);
        total.truePositives += c.truePositives;
        total.falsePositives += c.falsePositives;
        total.misses += c.misses;
    }
    std::printf("true positives %d\nfalse positives %d\nmisses %d\n", total.truePositives, total.falsePositives,
                total.misses);
    return 0;
}
