// vexlune-level-fit: the report level of one classifier chosen on labelled
// photos by the rule of LevelRule.h, from the hits of LevelHits.h.
//
//   vexlune-level-fit --model FILE --labels FILE --photos DIR --level L
//                     [--second] [--entry "MODEL CLASSIFIER"] [--threads N]
//
// FILE of --model: the model compiled with objectT 0, the classifier's level
// in it L (on the scale of the data file the level is written to). Prints a
// comment line with the figures and the level's line: "MODEL CLASSIFIER
// LEVEL" with --entry (a line of the compiler's levels.txt), else
// "level LEVEL". --threads: the pool's threads (0, the default: every
// processor; the result is the same).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchDetector.h"
#include "FaceLabels.h"
#include "ToolHelp.h"
#include "models/fitter/LevelHits.h"
#include "models/fitter/LevelRule.h"
#include "models/compiler/TailWeights.h"

using namespace VexluneModels;

namespace {

const char* kUsage =
    "usage: vexlune-level-fit --model FILE --labels FILE --photos DIR --level L [--second]\n"
    "                         [--entry \"MODEL CLASSIFIER\"] [--threads N]\n"
    "The report level of the model's main (or --second) classifier with the most faces found\n"
    "less false hits on the photos, the wider gap on a tie, in the middle of the gap.\n";

int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (const int done = VexluneBench::AnswerHelpOrVersion(argc, argv, "vexlune-level-fit", kUsage); done >= 0)
        return done;
    LevelHitsSource source;
    std::string entry = "level";
    bool hasLevel = false;
    int threads = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--second") {
            source.second = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        const std::string v = argv[++i];
        char* end = nullptr;
        if (a == "--model") source.model = v;
        else if (a == "--labels") source.labels = v;
        else if (a == "--photos") source.photos = v;
        else if (a == "--entry") entry = v;
        else if (a == "--level") {
            source.level = std::strtod(v.c_str(), &end);
            hasLevel = end != v.c_str() && *end == '\0';
        } else if (a == "--threads") {
            threads = static_cast<int>(std::strtol(v.c_str(), &end, 10));
            if (end == v.c_str() || *end != '\0' || threads < 0)
                return usage();
        } else {
            return usage();
        }
    }
    if (source.model.empty() || source.labels.empty() || source.photos.empty() || !hasLevel)
        return usage();

    VexluneBench::setThreadCount(threads);
    std::vector<PhotoHits> photos;
    LevelChoice choice;
    std::string error;
    if (!measureLevelHits(source, photos, error) || !chooseLevel(photos, choice, error)) {
        std::fprintf(stderr, "vexlune-level-fit: %s\n", error.c_str());
        return 1;
    }
    std::printf("# %s: on %s (%zu photos, %d faces): %d faces found, %d false hit%s; the gap from %.2f to %.2f\n",
                entry.c_str(), VexluneBench::fileNameOf(source.labels).c_str(), photos.size(), choice.labelled,
                choice.faces, choice.falses, choice.falses == 1 ? "" : "s", choice.below, choice.above);
    std::printf("%s %s\n", entry.c_str(), numberText(choice.level).c_str());
    return 0;
}
