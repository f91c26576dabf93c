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
#include <string>

#include "BenchDetector.h"
#include "FaceLabels.h"
#include "commandline/ToolCommandLine.h"
#include "models/fitter/LevelHits.h"
#include "models/fitter/LevelRule.h"
#include "models/compiler/TailWeights.h"

using namespace VexluneModels;

namespace {

const char kDescription[] =
    "The report level of the model's main (or --second) classifier with the most faces found\n"
    "less false hits on the photos, the wider gap on a tie, in the middle of the gap. Prints a\n"
    "comment line with the figures and the level's line: MODEL CLASSIFIER LEVEL with --entry (a\n"
    "line of the compiler's levels.txt), else level LEVEL.\n";

} // namespace

int main(int argc, char** argv)
{
    LevelHitsSource source;
    std::string entry = "level";
    int threads = 0;
    VexluneCommandLine::ToolCommandLine app(kDescription, "vexlune-level-fit");
    app.add_option("--model", source.model, "the model compiled with objectT 0")->required()->type_name("FILE");
    app.add_option("--labels", source.labels, "the label file of the photos")->required()->type_name("FILE");
    app.add_option("--photos", source.photos, "the folder the label file's names are in")->required()->type_name("DIR");
    app.add_option("--level", source.level,
                   "the classifier's level in the model (on the scale of the data file the level is written to)")
        ->required()
        ->type_name("L");
    app.add_flag("--second", source.second, "the second classifier (and its mirror), else the main one");
    app.add_option("--entry", entry, "the level's line as a line of levels.txt")->type_name("\"MODEL CLASSIFIER\"");
    app.AddNumber("--threads", threads, "the pool's threads (0, the default: every processor; the result is the same)",
                  0, 4096);
    if (const int done = app.ParseOrAnswer(argc, argv); done >= 0)
        return done;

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
