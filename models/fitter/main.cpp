// vexlune-score-fit: fits the tail weights of a cascade (the final score of
// a window that passed every stage) on labelled photos, and writes them as
// the compiler's tail weight file (TailFit.h tells how).
//
//   vexlune-score-fit [--cascades DIR] --cascade FILE --out WEIGHTS
//                     --labels FILE --photos DIR [--labels FILE --photos DIR ...]
//                     [--features stump|stage|plain] [--penalty L] [--step S]
//                     [--shifts "DX,DY ..."] [--shifted-from K] [--level E]
//                     [--positive-iou P] [--negative-iou N] [--negative-share F]
//                     [--gain G] [--level-logit T] [--slope S] [--threads N]
//                     [--note TEXT ...]
//
// Label files: "FILE x y width height" a face, "FILE" alone a photo without
// faces, '#' comments (tests/data/photos/faces.txt's format); a photo is
// found as DIR/FILE. plain needs no photos. --level: the level written, on
// the weighted sum of the fired stumps (chosen by measuring the model, see
// vexlune-level-fit). The file's comment holds the command line without the
// options that do not change the weights (--out, --photos, --threads, --note),
// so that the same weights give the same file wherever it is written, then
// each --note as a line.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "models/compiler/ModelCompileError.h"
#include "models/compiler/TailWeights.h"
#include "models/fitter/TailFit.h"

using namespace VexluneModels;

namespace {

int usage()
{
    std::fprintf(stderr, "usage: vexlune-score-fit [--cascades DIR] --cascade FILE --out WEIGHTS --labels FILE --photos DIR "
                         "[--labels FILE --photos DIR ...] [options: see the source's head]\n");
    return 2;
}

// false when a value is not a finite number (after a message).
bool number(const std::string& option, const std::string& v, double& target)
{
    char* end = nullptr;
    target = std::strtod(v.c_str(), &end);
    if (end == v.c_str() || *end != '\0' || !std::isfinite(target)) {
        std::fprintf(stderr, "vexlune-score-fit: %s: not a number: %s\n", option.c_str(), v.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    TailFitSettings o;
    std::string out, pendingLabels;
    std::vector<std::string> notes;
    std::string commandLine = "vexlune-score-fit";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.compare(0, 2, "--") != 0 || i + 1 >= argc)
            return usage();
        const std::string v = argv[++i];
        if (a != "--out" && a != "--photos" && a != "--threads" && a != "--note")
            commandLine += " " + a + " " + v;
        double d = 0.0;
        bool ok = true;
        if (a == "--cascades") o.cascades = v;
        else if (a == "--cascade") o.cascade = v;
        else if (a == "--out") out = v;
        else if (a == "--note") notes.push_back(v);
        else if (a == "--labels") pendingLabels = v;
        else if (a == "--photos") {
            if (pendingLabels.empty())
                return usage();
            o.sets.emplace_back(pendingLabels, v);
            pendingLabels.clear();
        } else if (a == "--features") o.features = v;
        else if (a == "--penalty") ok = number(a, v, o.penalty);
        else if (a == "--step") ok = number(a, v, o.step);
        else if (a == "--positive-iou") ok = number(a, v, o.positiveIou);
        else if (a == "--negative-iou") ok = number(a, v, o.negativeIou);
        else if (a == "--negative-share") ok = number(a, v, o.negativeShare);
        else if (a == "--gain") ok = number(a, v, o.gain);
        else if (a == "--level-logit") ok = number(a, v, o.levelLogit);
        else if (a == "--slope") ok = number(a, v, o.slope);
        else if (a == "--shifts") o.shifts = v;
        else if (a == "--shifted-from") {
            ok = number(a, v, d);
            o.shiftedFrom = static_cast<size_t>(std::max(0.0, d));
        } else if (a == "--level") {
            ok = number(a, v, o.level);
            o.hasLevel = true;
        } else if (a == "--threads") {
            ok = number(a, v, d);
            o.threads = std::max(1, static_cast<int>(d));
        } else return usage();
        if (!ok)
            return 2;
    }
    if (o.cascade.empty() || out.empty() ||
        (o.features != "stump" && o.features != "stage" && o.features != "plain") ||
        (o.sets.empty() && o.features != "plain"))
        return usage();

    try {
        std::vector<std::string> how;
        const TailWeights tail = fitTail(o, how);
        std::vector<std::string> comment;
        if (o.features == "plain")
            comment.push_back("Plain tail weights of " + o.cascade + " (the stumps' own), written by:");
        else
            comment.push_back("Tail weights of " + o.cascade + ", fitted by vexlune-score-fit (models/fitter) with:");
        comment.push_back(commandLine);
        comment.insert(comment.end(), how.begin(), how.end());
        comment.insert(comment.end(), notes.begin(), notes.end());
        std::ofstream file(out);
        if (!file)
            throw ModelCompileError(out + ": cannot write");
        writeTailWeights(file, tail, comment);
        file.close();
        if (!file)
            throw ModelCompileError(out + ": cannot write");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vexlune-score-fit: %s\n", e.what());
        return 1;
    } catch (const char* e) {
        std::fprintf(stderr, "vexlune-score-fit: %s\n", e);
        return 1;
    }
    return 0;
}
