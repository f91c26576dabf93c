// The model compiler's jobs (vexlune-model-compiler's modes): the figures of
// one cascade, the shipped models, and one model with chosen settings. Every
// written model is read back with the module's own reader (a file it would
// refuse is removed). Each throws ModelCompileError naming the file at fault.
#pragma once

#include <map>
#include <string>

namespace VexluneModels {

// The folders and files the shipped models are compiled from.
struct ModelSources {
    std::string cascades;  // OpenCV's cascade files
    std::string tails;     // the tail weight files the models name, and skin-MODEL.txt where a model has one
    std::string levels;    // the report levels file (ReportLevels.h)
};

std::string joinPath(const std::string& dir, const std::string& name);

// The mapping's figures of the cascade file, on the standard output.
void printCascadeInfo(const std::string& path);

// Detector1, Detector2 and Detector3, each .bin and .xml, and the cascades'
// licence notice, into the folder out (made when missing). objectT >= 0
// replaces every classifier's report threshold (0: every grouped hit is
// reported, for measuring); a negative one keeps the shipped 0.5.
void compileShippedModels(const ModelSources& sources, const std::string& out, double objectT);

// One model from the options of the tool's --model mode (keys without the
// leading dashes: model, main, tail, second, level, second-level, divisor,
// second-divisor, object-threshold, step, scale-step, max-window,
// scale-focus, rot-steps, rot-angle, scale-steps).
void compileOneModel(const std::string& cascades, const std::map<std::string, std::string>& options);

} // namespace VexluneModels
