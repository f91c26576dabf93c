// Fitted weights of a cascade's tail, as the score fitter writes them and the
// compiler reads them: one weight per stump (the stump's total weight in the
// final score), the report level on the weighted sum of the fired stumps and
// the logistic's slope divisor, with the cascade they belong to.
//
// Text file: '#' starts a comment line;
//   cascade FILE
//   level L
//   divisor D
//   shifts DX,DY ...       optional: the tail holds the stumps once per
//                          offset (model-window pixels), each at the window
//                          moved by it (default 0,0): evidence from the
//                          neighbouring positions of the window
//   shifted-from K         optional: only the stumps of stages K and later
//                          get the moved copies (default 0)
//   stage K W0 W1 ...      one line per stage, in order, the weights in the
//                          order of the stage's weak classifiers (a stump's
//                          weight at every offset)
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace VexluneModels {

struct TailShift {
    int dx = 0;
    int dy = 0;
};

struct TailWeights {
    std::string cascadeFile;
    std::vector<TailShift> shifts{TailShift{}};
    size_t shiftedFrom = 0;
    double level = 0.0;         // on the sum of the fired stumps' weights
    double slopeDivisor = 1.0;
    std::vector<std::vector<double>> weights;  // [stage][weak classifier]
};

// Throws ModelCompileError naming the file and line for any fault.
TailWeights readTailWeights(const std::string& path);
TailWeights parseTailWeights(std::istream& in, const std::string& name);

// Offsets "DX,DY DX,DY ...".
std::vector<TailShift> parseTailShifts(const std::string& text, const std::string& where);

// The shortest text that reads back as the same number: how the compiler's
// data files write their levels.
std::string numberText(double v);

// comment: lines written first, each prefixed with "# "; the level and the
// divisor as numberText writes them, the weights with 6 significant digits.
void writeTailWeights(std::ostream& out, const TailWeights& tail, const std::vector<std::string>& comment);

} // namespace VexluneModels
