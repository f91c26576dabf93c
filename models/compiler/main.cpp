// vexlune-model-compiler: OpenCV Haar cascades to detector model files.
//
//   vexlune-model-compiler [--cascades DIR] [--tails DIR] [--levels FILE]
//                          [--object-threshold P] --out DIR
//       the shipped models (Detector1, Detector2, Detector3, each .bin and
//       .xml) and the cascades' licence notice; DIR of --tails holds the
//       tail weights they name and FILE of --levels the levels chosen on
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

#include "models/compiler/ModelCompilation.h"

using namespace VexluneModels;

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: vexlune-model-compiler [--cascades DIR] [--tails DIR] [--levels FILE] [--object-threshold P] --out DIR\n"
                 "       vexlune-model-compiler [--cascades DIR] --model FILE --main CASCADE [settings]\n"
                 "       vexlune-model-compiler [--cascades DIR] --info CASCADE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.size() < 3 || a.compare(0, 2, "--") != 0 || i + 1 >= argc)
            return usage();
        o[a.substr(2)] = argv[++i];
    }
    ModelSources sources;
    sources.cascades = o.count("cascades") ? o["cascades"] : "/usr/share/opencv4/haarcascades";
    sources.tails = o.count("tails") ? o["tails"] : VEXLUNE_TAIL_DIR;
    sources.levels = o.count("levels") ? o["levels"] : joinPath(sources.tails, "levels.txt");
    try {
        if (o.count("info")) {
            printCascadeInfo(joinPath(sources.cascades, o["info"]));
            return 0;
        }
        if (o.count("out")) {
            double objectT = -1.0;
            if (o.count("object-threshold")) {
                char* end = nullptr;
                objectT = std::strtod(o["object-threshold"].c_str(), &end);
                if (*end != '\0' || !(objectT >= 0.0 && objectT < 1.0))
                    return usage();
            }
            compileShippedModels(sources, o["out"], objectT);
            return 0;
        }
        if (o.count("model") && o.count("main")) {
            compileOneModel(sources.cascades, o);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vexlune-model-compiler: %s\n", e.what());
        return 1;
    } catch (const char* e) {
        std::fprintf(stderr, "vexlune-model-compiler: %s\n", e);
        return 1;
    }
    return usage();
}
