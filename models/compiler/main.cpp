// vexlune-model-compiler: OpenCV Haar cascades to detector model files.
//
//   vexlune-model-compiler [--cascades DIR] [--tails DIR] [--object-threshold P] --out DIR
//       the shipped models (Detector1, Detector2, Detector3, each .bin and
//       .xml) and the cascades' licence notice; DIR of --tails holds the
//       fitted tail weights they name (default: the source tree's
//       models/compiler/data); --object-threshold sets every classifier's
//       report level (objectT; 0: every grouped hit is reported, to sweep
//       the level over the confidences)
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
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "models/compiler/CascadePlan.h"
#include "models/compiler/LicenceNotice.h"
#include "models/compiler/ModelBuilder.h"
#include "models/compiler/ModelCompileError.h"
#include "detection/model/DetectorData.h"
#include "detection/model/ModelReader.h"
#include "models/writers/ModelWriter.h"
#include "models/compiler/ModelSettings.h"
#include "models/compiler/OpenCvCascade.h"
#include "models/compiler/TailWeights.h"

using namespace VexluneModels;

namespace {

const char* kNoticeFile = "HAARCASCADES-NOTICE.txt";

int usage()
{
    std::fprintf(stderr,
                 "usage: vexlune-model-compiler [--cascades DIR] [--object-threshold P] --out DIR\n"
                 "       vexlune-model-compiler [--cascades DIR] --model FILE --main CASCADE [settings]\n"
                 "       vexlune-model-compiler [--cascades DIR] --info CASCADE\n");
    return 2;
}

std::string joinPath(const std::string& dir, const std::string& name)
{
    if (name.empty() || name[0] == '/' || dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

double numberOption(const std::map<std::string, std::string>& o, const std::string& key, double fallback)
{
    auto it = o.find(key);
    if (it == o.end())
        return fallback;
    char* end = nullptr;
    double v = std::strtod(it->second.c_str(), &end);
    if (end == it->second.c_str() || *end != '\0')
        throw ModelCompileError("--" + key + ": not a number: " + it->second);
    return v;
}

void printInfo(const std::string& path, const CascadePlan& plan)
{
    std::printf("%s: window %d x %d, %zu stages, %zu stumps, %zu records (%zu reset, %zu alignment)\n",
                path.c_str(), plan.width, plan.height, plan.stages.size(), plan.stumps, plan.features.size(),
                plan.resets, plan.alignments);
    std::printf("  quantum 2^%d, largest rejection threshold %.4f, final score %.4f to %.4f\n",
                static_cast<int>(std::log2(plan.quantum)), plan.largestRejectT, plan.lowestFinal,
                plan.highestFinal);
}

// The plan of a cascade file; a cascade that cannot be expressed is reported
// with the file's name.
CascadePlan planFile(const std::string& path, const TailWeights* tail = nullptr)
{
    const OpenCvCascade cascade = readOpenCvCascade(path);
    try {
        return planCascade(cascade, tail);
    } catch (const ModelCompileError& e) {
        throw ModelCompileError(path + ": " + e.what());
    }
}

// The plan of a classifier; with fitted tail weights its level and slope
// divisor become the file's, the level moved by the plan's evidence offset.
CascadePlan planClassifier(ClassifierSettings& c, const std::string& cascades, const std::string& tails)
{
    if (c.tailFile.empty())
        return planFile(joinPath(cascades, c.cascadeFile));
    const std::string path = joinPath(tails, c.tailFile);
    const TailWeights tail = readTailWeights(path);
    if (tail.cascadeFile != c.cascadeFile)
        throw ModelCompileError(path + ": weights of " + tail.cascadeFile + ", not of " + c.cascadeFile);
    CascadePlan plan = planFile(joinPath(cascades, c.cascadeFile), &tail);
    c.level = plan.evidenceOffset + tail.level;
    c.slopeDivisor = tail.slopeDivisor;
    return plan;
}

// Writes the model and reads it back with the module's own reader, which
// checks it: a file the module would refuse is removed and reported.
void writeCheckedModel(const DetectionUtils::DetectorData& data, const std::string& path)
{
    DetectionUtils::writeDetectorModelFile(path, data);
    try {
        std::ifstream in(path, std::ios::binary);
        DetectionUtils::DetectorData read;
        DetectionUtils::readDetectorModel(in, DetectionUtils::modelEncodingForPath(path), read);
    } catch (...) {
        std::remove(path.c_str());
        throw;
    }
}

void compileModel(DetectorSettings s, const std::string& cascades, const std::string& tails, const std::string& out)
{
    const CascadePlan main = planClassifier(s.main, cascades, tails);
    CascadePlan second;
    if (s.hasSecond)
        second = planClassifier(s.second, cascades, tails);
    auto data = buildDetectorData(s, main, s.hasSecond ? &second : nullptr);
    writeCheckedModel(*data, out);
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
    const std::string cascades = o.count("cascades") ? o["cascades"] : "/usr/share/opencv4/haarcascades";
    const std::string tails = o.count("tails") ? o["tails"] : VEXLUNE_TAIL_DIR;
    try {
        if (o.count("info")) {
            const std::string path = joinPath(cascades, o["info"]);
            printInfo(path, planFile(path));
            return 0;
        }
        if (o.count("out")) {
            std::error_code ec;
            std::filesystem::create_directories(o["out"], ec);
            if (ec)
                throw ModelCompileError(o["out"] + ": cannot make the folder: " + ec.message());
            std::vector<std::string> used;
            for (DetectorSettings s : shippedDetectors()) {
                if (o.count("object-threshold"))
                    s.main.objectT = s.second.objectT = static_cast<float>(numberOption(o, "object-threshold", 0.5));
                for (const char* ext : {".bin", ".xml"})
                    compileModel(s, cascades, tails, joinPath(o["out"], s.name + ext));
                for (const ClassifierSettings* c : {&s.main, s.hasSecond ? &s.second : nullptr})
                    if (c && std::find(used.begin(), used.end(), joinPath(cascades, c->cascadeFile)) == used.end())
                        used.push_back(joinPath(cascades, c->cascadeFile));
            }
            writeNoticeFile(joinPath(o["out"], kNoticeFile), used);
            return 0;
        }
        if (o.count("model") && o.count("main")) {
            DetectorSettings s;
            s.name = o["model"].substr(o["model"].find_last_of('/') + 1);
            s.name = s.name.substr(0, s.name.find_last_of('.'));
            s.main.cascadeFile = o["main"];
            CascadePlan mainPlan;
            if (o.count("tail")) {
                const TailWeights tail = readTailWeights(o["tail"]);
                if (tail.cascadeFile != s.main.cascadeFile)
                    throw ModelCompileError(o["tail"] + ": weights of " + tail.cascadeFile + ", not of " +
                                            s.main.cascadeFile);
                mainPlan = planFile(joinPath(cascades, o["main"]), &tail);
                s.main.level = mainPlan.evidenceOffset + numberOption(o, "level", tail.level);
                s.main.slopeDivisor = numberOption(o, "divisor", tail.slopeDivisor);
            } else {
                mainPlan = planFile(joinPath(cascades, o["main"]));
                s.main.level = numberOption(o, "level", mainPlan.lowestFinal);
                s.main.slopeDivisor = numberOption(o, "divisor", 16.0);
            }
            s.main.objectT = static_cast<float>(numberOption(o, "object-threshold", 0.5));
            CascadePlan secondPlan;
            if (o.count("second")) {
                s.hasSecond = true;
                s.second.cascadeFile = o["second"];
                secondPlan = planFile(joinPath(cascades, o["second"]));
                s.second.level = numberOption(o, "second-level", secondPlan.lowestFinal);
                s.second.slopeDivisor = numberOption(o, "second-divisor", 16.0);
                s.second.objectT = s.main.objectT;
            }
            s.normalizedStep = numberOption(o, "step", s.normalizedStep);
            s.scaleStep = numberOption(o, "scale-step", s.scaleStep);
            s.maxWindow = static_cast<int>(numberOption(o, "max-window", s.maxWindow));
            s.doScaleFocus = numberOption(o, "scale-focus", 1.0) != 0.0;
            s.numRotSteps = static_cast<int>(numberOption(o, "rot-steps", s.numRotSteps));
            s.rotAngleDegrees = numberOption(o, "rot-angle", s.rotAngleDegrees);
            s.numScaleSteps = static_cast<int>(numberOption(o, "scale-steps", s.numScaleSteps));
            auto data = buildDetectorData(s, mainPlan, s.hasSecond ? &secondPlan : nullptr);
            writeCheckedModel(*data, o["model"]);
            return 0;
        }
    } catch (const ModelCompileError& e) {
        std::fprintf(stderr, "vexlune-model-compiler: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vexlune-model-compiler: %s\n", e.what());
        return 1;
    } catch (const char* e) {
        std::fprintf(stderr, "vexlune-model-compiler: %s\n", e);
        return 1;
    }
    return usage();
}
