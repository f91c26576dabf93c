/*
 * Reads and writes the tail weight text, one key per line. parseTailWeights takes the first word
 * of a line as its key and fills a single TailWeights, handing the rest of a shifts line to
 * parseTailShifts. A rejected line ends the parse with a ModelCompileError, so a caller gets no
 * half-filled result. Keys may come in any order, except that stage lines must follow their own
 * numbering. writeTailWeights produces text for the same parser and uses numberText where a value
 * has to survive exactly.
 */
#include "models/compiler/TailWeights.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <limits>
#include <sstream>

#include "models/compiler/ModelCompileError.h"

namespace VexluneModels {

namespace {

constexpr size_t kMaxStages = 1000;
constexpr size_t kMaxWeights = 100000;

double finiteNumber(std::istringstream& in, const std::string& where)
{
    double v = 0.0;
    if (!(in >> v) || !std::isfinite(v))
        throw ModelCompileError(where + ": a number is missing or not finite");
    return v;
}

} // namespace

std::vector<TailShift> parseTailShifts(const std::string& text, const std::string& where)
{
    std::vector<TailShift> shifts;
    std::istringstream ls(text);
    std::string item;
    while (ls >> item) {
        TailShift sh;
        char comma = 0;
        std::istringstream is(item);
        // The second number must use up the token: "1,2" passes, "1,2x" and "5,0" throw. An 82nd
        // offset is refused too; -4 .. 4 both ways gives 9 x 9 = 81 positions, but repeated
        // offsets are not looked for.
        if (!(is >> sh.dx >> comma >> sh.dy) || comma != ',' || !is.eof() || std::abs(sh.dx) > 4 ||
            std::abs(sh.dy) > 4 || shifts.size() >= 81)
            throw ModelCompileError(where + ": an offset is DX,DY with both within -4 .. 4: " + item);
        shifts.push_back(sh);
    }
    if (shifts.empty())
        throw ModelCompileError(where + ": no offset");
    return shifts;
}

TailWeights parseTailWeights(std::istream& in, const std::string& name)
{
    TailWeights t;
    // TailWeights starts with a usable level and divisor, so their values cannot show whether the
    // lines were present; these flags do. The cascade and the stages are checked by being
    // non-empty instead.
    bool hasLevel = false, hasDivisor = false;
    size_t weights = 0;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        const std::string where = name + ":" + std::to_string(n);
        std::istringstream ls(line);
        std::string key;
        if (!(ls >> key) || key[0] == '#')
            continue;
        if (key == "cascade") {
            if (!(ls >> t.cascadeFile))
                throw ModelCompileError(where + ": no cascade file named");
        } else if (key == "level") {
            t.level = finiteNumber(ls, where);
            hasLevel = true;
        } else if (key == "divisor") {
            t.slopeDivisor = finiteNumber(ls, where);
            if (!(t.slopeDivisor > 0.0))
                throw ModelCompileError(where + ": the divisor must be positive");
            hasDivisor = true;
        } else if (key == "shifts") {
            std::string rest;
            std::getline(ls, rest);
            // Replaces the list, so the default 0,0 stays only if the line names it, and a later
            // shifts line overrides an earlier one.
            t.shifts = parseTailShifts(rest, where);
        } else if (key == "shifted-from") {
            // Reading -1 into an unsigned type wraps to its largest value, which the range check
            // then refuses.
            if (!(ls >> t.shiftedFrom) || t.shiftedFrom >= kMaxStages)
                throw ModelCompileError(where + ": shifted-from needs a stage number");
        } else if (key == "stage") {
            size_t k = 0;
            // The number must equal the count of stages read so far, which makes weights[k] stage
            // k; after stages 0 and 1 only 2 is accepted, so a gap or a repeat throws.
            if (!(ls >> k) || k != t.weights.size() || k >= kMaxStages)
                throw ModelCompileError(where + ": stages must be numbered 0, 1, ... in order");
            std::vector<double> w;
            double v = 0.0;
            while (ls >> v) {
                if (!std::isfinite(v))
                    throw ModelCompileError(where + ": a weight is not finite");
                // Counts over all stages together, not per stage.
                if (++weights > kMaxWeights)
                    throw ModelCompileError(where + ": too many weights");
                w.push_back(v);
            }
            // The loop also stops at a token that is no number: "0.5 x" halts at x, before the end
            // of the line, and throws here.
            if (!ls.eof())
                throw ModelCompileError(where + ": not a number");
            t.weights.push_back(std::move(w));
        } else {
            throw ModelCompileError(where + ": unknown key " + key);
        }
    }
    if (t.cascadeFile.empty() || !hasLevel || !hasDivisor || t.weights.empty())
        throw ModelCompileError(name + ": cascade, level, divisor and the stages' weights are all needed");
    return t;
}

TailWeights readTailWeights(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw ModelCompileError(path + ": cannot open the tail weights");
    return parseTailWeights(in, path);
}

std::string numberText(double v)
{
    // The shortest form of a double takes at most 24 characters, so the conversion cannot run out
    // of room. to_chars writes no terminating zero; r.ptr marks the end.
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

void writeTailWeights(std::ostream& out, const TailWeights& tail, const std::vector<std::string>& comment)
{
    for (const std::string& c : comment)
        out << "# " << c << "\n";
    out << "cascade " << tail.cascadeFile << "\n";
    out << "level " << numberText(tail.level) << "\n";
    out << "divisor " << numberText(tail.slopeDivisor) << "\n";
    // A single 0,0 is what the parser assumes without the line, so it is left out, and
    // shifted-from with it, since there are no moved copies to limit.
    if (!(tail.shifts.size() == 1 && tail.shifts[0].dx == 0 && tail.shifts[0].dy == 0)) {
        out << "shifts";
        for (const TailShift& s : tail.shifts)
            out << " " << s.dx << "," << s.dy;
        out << "\n";
        if (tail.shiftedFrom > 0)
            out << "shifted-from " << tail.shiftedFrom << "\n";
    }
    // Applies to the weights only, as the level and divisor are already text: 0.12345678 is
    // written as 0.123457. The setting stays on the caller's stream afterwards.
    out << std::setprecision(6);
    for (size_t k = 0; k < tail.weights.size(); ++k) {
        out << "stage " << k;
        for (double w : tail.weights[k])
            out << " " << w;
        out << "\n";
    }
}

} // namespace VexluneModels
