// vexlune-model-compiler: OpenCV Haar cascades to detector model files.
//
//   vexlune-model-compiler [--cascades DIR] [--tails DIR] [--levels FILE]
//                          [--object-threshold P] --out DIR
//       the shipped models (Detector1, Detector2, Detector3, each .bin and
//       .xml) and the cascades' licence notice; DIR of --tails holds the
//       tail weights they name (and a model's skin-tone data, skin-MODEL.txt,
//       where it has one) and FILE of --levels the levels chosen on
//       photos (defaults: the source tree's models/compiler/data and its
//       levels.txt); --object-threshold replaces every classifier's report
//       threshold (0: every grouped hit reported, for measuring)
//   vexlune-model-compiler [--cascades DIR] --model FILE --main CASCADE [settings]
//       one model (.xml: XML archive, otherwise portable binary), settings:
//       --tail WEIGHTS --second CASCADE --level T --second-level T --divisor D
//       --second-divisor D --object-threshold P --step S --scale-step F
//       --max-window N --scale-focus 0|1 --rot-steps N --rot-angle DEG
//       --scale-steps N
//       (with --tail, --level and --divisor default to the file's, on the
//       weighted sum of the fired stumps)
//   vexlune-model-compiler [--cascades DIR] --info CASCADE
//       the mapping's figures of one cascade
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>

#include "commandline/ToolCommandLine.h"
#include "models/compiler/ModelCompilation.h"

using namespace VexluneModels;

namespace {

const char kDescription[] =
    "OpenCV Haar cascades to detector model files, in one of three modes:\n"
    "  --out DIR                 the shipped models (Detector1, 2 and 3, .bin and .xml) and the\n"
    "                            cascades' licence notice\n"
    "  --model FILE --main CASCADE [settings]\n"
    "                            one model (.xml: XML archive, otherwise portable binary)\n"
    "  --info CASCADE            the mapping's figures of one cascade\n";

// An option and what it is for; its value goes into the options map under
// the name without the dashes (what compileOneModel reads).
struct Setting {
    const char* name;
    const char* kind;
    const char* help;
};

const Setting kSettings[] = {
    {"cascades", "DIR", "OpenCV's cascade files (default /usr/share/opencv4/haarcascades)"},
    {"out", "DIR", "the shipped models and the licence notice into DIR"},
    {"tails", "DIR", "--out: the tail weights the models name and their skin-tone data, skin-MODEL.txt (default: the source "
                         "tree's models/compiler/data)"},
    {"levels", "FILE", "--out: the levels chosen on photos (default: levels.txt of --tails)"},
    {"object-threshold", "P",
     "every classifier's report threshold, from 0 to below 1 (--out: replaces the shipped 0.5; 0: every grouped hit "
     "reported, for measuring)"},
    {"info", "CASCADE", "the mapping's figures of one cascade"},
    {"model", "FILE", "one model into FILE, with --main"},
    {"main", "CASCADE", "--model: the main classifier's cascade"},
    {"tail", "WEIGHTS", "--model: a tail weight file (then --level and --divisor default to the file's, on the "
                        "weighted sum of the fired stumps)"},
    {"second", "CASCADE", "--model: the second classifier's cascade"},
    {"level", "T", "--model: the main classifier's level"},
    {"second-level", "T", "--model: the second classifier's level"},
    {"divisor", "D", "--model: the main classifier's slope divisor (default 16)"},
    {"second-divisor", "D", "--model: the second classifier's slope divisor (default 16)"},
    {"step", "S", "--model: the normalised sampling step"},
    {"scale-step", "F", "--model: the scale step"},
    {"max-window", "N", "--model: the largest window"},
    {"scale-focus", "0|1", "--model: the scale focus (default 1)"},
    {"rot-steps", "N", "--model: rotation steps"},
    {"rot-angle", "DEG", "--model: the rotation angle"},
    {"scale-steps", "N", "--model: scale steps"},
};

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> o;
    VexluneCommandLine::ToolCommandLine app(kDescription, "vexlune-model-compiler");
    for (const Setting& setting : kSettings) {
        const std::string name = setting.name;
        app.add_option_function<std::string>(
               "--" + name, [&o, name](const std::string& value) { o[name] = value; }, setting.help)
            ->type_name(setting.kind);
    }
    app.callback([&o] {
        if (!o.count("info") && !o.count("out") && !(o.count("model") && o.count("main")))
            throw CLI::ValidationError("give --out, --model with --main, or --info");
        if (o.count("out") && o.count("object-threshold")) {
            char* end = nullptr;
            const double objectT = std::strtod(o["object-threshold"].c_str(), &end);
            if (*end != '\0' || !(objectT >= 0.0 && objectT < 1.0))
                throw CLI::ValidationError("--object-threshold", "takes a threshold from 0 to below 1");
        }
    });
    if (const int done = app.ParseOrAnswer(argc, argv); done >= 0)
        return done;
    ModelSources sources;
    sources.cascades = o.count("cascades") ? o["cascades"] : "/usr/share/opencv4/haarcascades";
    sources.tails = o.count("tails") ? o["tails"] : VEXLUNE_TAIL_DIR;
    sources.levels = o.count("levels") ? o["levels"] : joinPath(sources.tails, "levels.txt");
    // Below 0: the shipped report thresholds.
    const double objectT = o.count("object-threshold") ? std::strtod(o["object-threshold"].c_str(), nullptr) : -1.0;
    try {
        if (o.count("info"))
            printCascadeInfo(joinPath(sources.cascades, o["info"]));
        else if (o.count("out"))
            compileShippedModels(sources, o["out"], objectT);
        else
            compileOneModel(sources.cascades, o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vexlune-model-compiler: %s\n", e.what());
        return 1;
    } catch (const char* e) {
        std::fprintf(stderr, "vexlune-model-compiler: %s\n", e);
        return 1;
    }
    return 0;
}
