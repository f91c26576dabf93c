/*
 * Turns OpenCV cascade files and settings into detector model files. A cascade is read and
 * planned, the plan helps to fix the classifier's level, detector data is built from settings and
 * plans, and the result is written and read back. The shipped route takes its settings from a
 * fixed list, the levels file and the tail weight files, while the single-model route takes them
 * from command options. Both go through planFile, buildDetectorData and writeCheckedModel.
 * Failures travel as exceptions, so a run stops at the first one and models written before it stay
 * on disk.
 */
#include "models/compiler/ModelCompilation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "detection/model/DetectorData.h"
#include "detection/model/ModelReader.h"
#include "models/compiler/CascadePlan.h"
#include "models/compiler/LicenceNotice.h"
#include "models/compiler/ModelBuilder.h"
#include "models/compiler/ModelCompileError.h"
#include "models/compiler/ModelSettings.h"
#include "models/compiler/OpenCvCascade.h"
#include "models/compiler/ReportLevels.h"
#include "models/compiler/SkinToneData.h"
#include "models/compiler/TailWeights.h"
#include "models/writers/ModelWriter.h"

namespace VexluneModels {

namespace {

const char* kNoticeFile = "HAARCASCADES-NOTICE.txt";

using Options = std::map<std::string, std::string>;

// An absent key gives the fallback, but a key that is present must hold a number from its first
// character to its last.
double numberOption(const Options& o, const std::string& key, double fallback)
{
    auto it = o.find(key);
    if (it == o.end())
        return fallback;
    char* end = nullptr;
    double v = std::strtod(it->second.c_str(), &end);
    // If strtod made no progress there is no number at all, which also covers an empty value. A
    // leftover character means trailing text, so "1.5x" is refused instead of passing as 1.5.
    if (end == it->second.c_str() || *end != '\0')
        throw ModelCompileError("--" + key + ": not a number: " + it->second);
    return v;
}

// The plan of a cascade file; a cascade that cannot be expressed is reported
// with the file's name.
CascadePlan planFile(const std::string& path, const TailWeights* tail = nullptr)
{
    // Reading stays outside the try because its errors already carry the file name; inside, the
    // path would appear twice.
    const OpenCvCascade cascade = readOpenCvCascade(path);
    try {
        return planCascade(cascade, tail);
    } catch (const ModelCompileError& e) {
        throw ModelCompileError(path + ": " + e.what());
    }
}

// The tail weights of the file, which must be those of the cascade.
TailWeights tailOf(const std::string& path, const std::string& cascadeFile)
{
    TailWeights tail = readTailWeights(path);
    // The names are compared as plain text, so a cascade given with a folder in front does not
    // match a weight file that holds the bare name.
    if (tail.cascadeFile != cascadeFile)
        throw ModelCompileError(path + ": weights of " + tail.cascadeFile + ", not of " + cascadeFile);
    return tail;
}

// The plan of a classifier; with fitted tail weights its level and slope
// divisor become the file's, the level moved by the plan's evidence offset.
CascadePlan planClassifier(ClassifierSettings& c, const std::string& cascades, const std::string& tails)
{
    if (c.tailFile.empty())
        return planFile(joinPath(cascades, c.cascadeFile));
    const TailWeights tail = tailOf(joinPath(tails, c.tailFile), c.cascadeFile);
    CascadePlan plan = planFile(joinPath(cascades, c.cascadeFile), &tail);
    // The offset comes from the plan made with this same tail, so the two belong together: offset
    // 3 and file level 2 give level 5.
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
        // Leaving the try block has already closed the stream, which matters on platforms that
        // refuse to delete an open file. The bare throw then passes on the original error.
        std::remove(path.c_str());
        throw;
    }
}

// The settings come by value because planClassifier writes the level and divisor into them; the
// caller's own stay unchanged for the next output file.
void compileModel(DetectorSettings s, const std::string& cascades, const std::string& tails, const std::string& out)
{
    const CascadePlan main = planClassifier(s.main, cascades, tails);
    CascadePlan second;
    if (s.hasSecond)
        second = planClassifier(s.second, cascades, tails);
    // Runs after both classifiers are planned, since planning may still change the levels and
    // divisors in s that go in here.
    auto data = buildDetectorData(s, main, s.hasSecond ? &second : nullptr);
    // A fitted skin-tone model only where its data file is; without, none.
    const std::string skin = joinPath(tails, skinToneFileName(s.name));
    if (std::filesystem::exists(skin))
        applySkinToneData(*data, s.name, readSkinToneData(skin), skin);
    writeCheckedModel(*data, out);
}

} // namespace

std::string joinPath(const std::string& dir, const std::string& name)
{
    // An absolute name ignores the folder, so options may point outside it. The test for an empty
    // dir also protects dir.back() below. "data" and "a.xml" give "data/a.xml".
    if (name.empty() || name[0] == '/' || dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

void printCascadeInfo(const std::string& path)
{
    const CascadePlan plan = planFile(path);
    std::printf("%s: window %d x %d, %zu stages, %zu stumps, %zu records (%zu reset, %zu alignment)\n",
                path.c_str(), plan.width, plan.height, plan.stages.size(), plan.stumps, plan.features.size(),
                plan.resets, plan.alignments);
    std::printf("  quantum 2^%d, largest rejection threshold %.4f, final score %.4f to %.4f\n",
                static_cast<int>(std::log2(plan.quantum)), plan.largestRejectT, plan.lowestFinal,
                plan.highestFinal);
}

void compileShippedModels(const ModelSources& sources, const std::string& out, double objectT)
{
    // With an error code the call reports failure without throwing its own exception type, and a
    // folder that already exists is no error.
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec)
        throw ModelCompileError(out + ": cannot make the folder: " + ec.message());
    std::vector<DetectorSettings> models = shippedDetectors();
    // Levels are checked for the whole list before the first compile, so a faulty levels file
    // stops the run before any model is written.
    applyReportLevels(models, readReportLevels(sources.levels), sources.levels);
    std::vector<std::string> used;
    for (DetectorSettings& s : models) {
        if (objectT >= 0.0)
            s.main.objectT = s.second.objectT = static_cast<float>(objectT);
        for (const char* ext : {".bin", ".xml"})
            compileModel(s, sources.cascades, sources.tails, joinPath(out, s.name + ext));
        // Collects each cascade path once, in order of first use. Detector1 and Detector2 share
        // the "alt" cascade, so four classifiers leave three entries for the notice.
        for (const ClassifierSettings* c : {&s.main, s.hasSecond ? &s.second : nullptr})
            if (c && std::find(used.begin(), used.end(), joinPath(sources.cascades, c->cascadeFile)) == used.end())
                used.push_back(joinPath(sources.cascades, c->cascadeFile));
    }
    writeNoticeFile(joinPath(out, kNoticeFile), used);
}

void compileOneModel(const std::string& cascades, const Options& o)
{
    // The keys "model" and "main" must be present; at() throws std::out_of_range otherwise.
    const std::string& model = o.at("model");
    DetectorSettings s;
    // The name is the file's stem. Without a slash, npos + 1 wraps to 0 and keeps the whole text;
    // only the last extension goes, so "out/face.v2.bin" gives "face.v2".
    s.name = model.substr(model.find_last_of('/') + 1);
    s.name = s.name.substr(0, s.name.find_last_of('.'));
    s.main.cascadeFile = o.at("main");
    CascadePlan mainPlan;
    if (o.count("tail")) {
        const TailWeights tail = tailOf(o.at("tail"), s.main.cascadeFile);
        mainPlan = planFile(joinPath(cascades, s.main.cascadeFile), &tail);
        // With a tail, a level given as an option replaces the file's level and is moved by the
        // evidence offset too. Without one, the option is the final score itself.
        s.main.level = mainPlan.evidenceOffset + numberOption(o, "level", tail.level);
        s.main.slopeDivisor = numberOption(o, "divisor", tail.slopeDivisor);
    } else {
        mainPlan = planFile(joinPath(cascades, s.main.cascadeFile));
        // By default the level is the lowest final score of the plan, so a score above it gives a
        // confidence over 0.5.
        s.main.level = numberOption(o, "level", mainPlan.lowestFinal);
        s.main.slopeDivisor = numberOption(o, "divisor", 16.0);
    }
    s.main.objectT = static_cast<float>(numberOption(o, "object-threshold", 0.5));
    CascadePlan secondPlan;
    if (o.count("second")) {
        s.hasSecond = true;
        s.second.cascadeFile = o.at("second");
        secondPlan = planFile(joinPath(cascades, s.second.cascadeFile));
        s.second.level = numberOption(o, "second-level", secondPlan.lowestFinal);
        s.second.slopeDivisor = numberOption(o, "second-divisor", 16.0);
        s.second.objectT = s.main.objectT;
    }
    s.normalizedStep = numberOption(o, "step", s.normalizedStep);
    s.scaleStep = numberOption(o, "scale-step", s.scaleStep);
    // Whole-number settings are parsed as doubles and cut towards zero, so 2.9 becomes 2.
    s.maxWindow = static_cast<int>(numberOption(o, "max-window", s.maxWindow));
    s.doScaleFocus = numberOption(o, "scale-focus", 1.0) != 0.0;
    s.numRotSteps = static_cast<int>(numberOption(o, "rot-steps", s.numRotSteps));
    s.rotAngleDegrees = numberOption(o, "rot-angle", s.rotAngleDegrees);
    s.numScaleSteps = static_cast<int>(numberOption(o, "scale-steps", s.numScaleSteps));
    auto data = buildDetectorData(s, mainPlan, s.hasSecond ? &secondPlan : nullptr);
    writeCheckedModel(*data, model);
}

} // namespace VexluneModels
