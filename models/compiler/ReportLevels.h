// The report levels of the shipped classifiers that were chosen on photos and
// are not in a tail weight file: the compiler's data file levels.txt, which
// `./vexlune refit` writes (scripts/refit.sh) and the build reads.
//
// Text file: '#' starts a comment line; one line per classifier:
//   MODEL CLASSIFIER LEVEL
// MODEL a shipped model's name (Detector2), CLASSIFIER main or second, LEVEL
// the final score above which a window is reported (confidence 0.5).
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "models/compiler/ModelSettings.h"

namespace VexluneModels {

struct ReportLevel {
    std::string model;
    std::string classifier;  // "main" or "second"
    double level = 0.0;
};

// Throws ModelCompileError naming the file and line for any fault (a
// malformed line, a level that is not finite, a classifier named twice).
std::vector<ReportLevel> readReportLevels(const std::string& path);
std::vector<ReportLevel> parseReportLevels(std::istream& in, const std::string& name);

// Sets the level of every classifier of the models that has no tail weight
// file from its line. Throws ModelCompileError naming the file when such a
// classifier has no line, or a line names a classifier that is not one of
// these or that takes its level from its tail weight file.
void applyReportLevels(std::vector<DetectorSettings>& models, const std::vector<ReportLevel>& levels,
                       const std::string& name);

} // namespace VexluneModels
