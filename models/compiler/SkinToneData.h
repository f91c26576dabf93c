// A fitted skin-tone model of one classifier of a shipped detector: the
// compiler's data file skin-MODEL.txt, which vexlune-skin-fit writes and the
// build reads (a model without such a file has no skin-tone samples).
//
// Text file: '#' starts a comment line; then, one line each, in this order:
//   classifier MODEL CLASSIFIER      the model's name (Detector1), main or second
//   window W H                       the classifier's window the samples lie in
//   numToDiscard N
//   offset X
//   weight X
//   sample X Y MEANR MEANG STDR STDG STEP COUNT V1 ... VCOUNT   (one line a sample)
// Numbers are written with the digits that read back to the same bits.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "detection/model/DetectorData.h"
#include "detection/skintone/CSkinToneAnalyzer.h"

namespace VexluneModels {

struct SkinToneData {
    std::string model;
    std::string classifier = "main";  // "main" or "second" (the reader mirrors the second into the third)
    DetectionUtils::CSkinToneAnalyzer analyzer;  // window, samples, numToDiscard, offset, weight
};

// The data file's name for a model: skin-MODEL.txt.
std::string skinToneFileName(const std::string& model);

// Throws ModelCompileError naming the file and line for any fault (a missing
// or malformed line, a number that is not finite, more than 4096 samples or
// table entries, a model that usable() would refuse).
SkinToneData readSkinToneData(const std::string& path);
SkinToneData parseSkinToneData(std::istream& in, const std::string& name);

void writeSkinToneData(std::ostream& out, const SkinToneData& data);

// Puts the analyzer into the named classifier of the model. Throws
// ModelCompileError naming the file when the model or classifier differ from
// the file's, or the classifier's window is not the file's.
void applySkinToneData(DetectionUtils::DetectorData& detector, const std::string& modelName,
                       const SkinToneData& data, const std::string& name);

} // namespace VexluneModels
