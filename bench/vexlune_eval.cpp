// vexlune-eval LABELS DETECTIONS
// Scores detections (lines "FILE x y width height ...", as vexlune-detect
// prints them) against a label file of face boxes: a detection matches a
// label of the same image when their intersection over union is at least 0.3,
// greedily, best overlap first. Prints the counts per image, then in total.
#include <cstdio>
#include <fstream>
#include <set>

#include "FaceLabels.h"

using namespace VexluneBench;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: vexlune-eval LABELS DETECTIONS\n");
        return 2;
    }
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
    for (const auto& kv : labels)
        files.insert(kv.first);
    for (const auto& kv : detections)
        files.insert(kv.first);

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
