// vexlune-eval [--all-labels] LABELS DETECTIONS
// Scores detections (lines "FILE x y width height ...", as vexlune-detect
// prints them) against a label file of face boxes: a detection matches a
// label of the same image when their intersection over union is at least 0.3,
// greedily, best overlap first. Prints the counts per image, then in total.
// Only the photos the detections name are scored (vexlune-detect names every
// photo it searched, with or without faces); --all-labels scores every
// labelled photo, counting the faces of the ones not named as misses.
#include <cstdio>
#include <fstream>
#include <set>

#include "FaceLabels.h"
#include "ToolHelp.h"

using namespace VexluneBench;

int main(int argc, char** argv)
{
    const char* usage = "usage: vexlune-eval [--all-labels] LABELS DETECTIONS\n"
                        "Scores only the photos the detections name; --all-labels scores every labelled\n"
                        "photo, the faces of photos without detections as misses.\n";
    if (const int done = AnswerHelpOrVersion(argc, argv, "vexlune-eval", usage); done >= 0)
        return done;
    const bool allLabels = argc == 4 && std::string(argv[1]) == "--all-labels";
    if (argc != 3 && !allLabels) {
        std::fputs(usage, stderr);
        return 2;
    }
    argv += allLabels ? 1 : 0;
    FaceBoxes labels, detections;
    for (int i = 1; i <= 2; ++i) {
        std::ifstream in(argv[i]);
        std::string error;
        if (!in) {
            std::fprintf(stderr, "vexlune-eval: cannot open %s\n", argv[i]);
            return 1;
        }
        if (!readFaceBoxes(in, i == 1 ? labels : detections, error)) {
            std::fprintf(stderr, "vexlune-eval: %s: %s\n", argv[i], error.c_str());
            return 1;
        }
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
