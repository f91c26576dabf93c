/*
 * Moves a fitted skin-tone model between its text file and a detector's classifier. The parser
 * asks DataLines for one keyword line after another in fixed order, then for sample lines until
 * the input ends, and checks the analyzer as a whole at the end. The writer puts out the same
 * order, so what it writes can be parsed again. Applying comes last and accepts the data only for
 * the model, classifier and window it was fitted to.
 */
#include "models/compiler/SkinToneData.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "detection/cascade/VqIntegralClassifier.h"
#include "models/compiler/ModelCompileError.h"

namespace VexluneModels {

namespace {

constexpr size_t kMostSamples = 4096;
constexpr size_t kMostBins = 4096;

// The non-comment lines with their numbers.
class DataLines {
public:
    // Both arguments are kept by reference, so the stream and the name must outlive this object.
    DataLines(std::istream& in, const std::string& name) : in_(in), name_(name) {}

    // The next line's words after its keyword, which must be the given one.
    // At the end: a failure, or with ended given, *ended set.
    std::istringstream next(const char* keyword, bool* ended = nullptr)
    {
        std::string line;
        while (std::getline(in_, line)) {
            ++number_;
            std::istringstream ls(line);
            std::string word;
            if (!(ls >> word) || word[0] == '#')
                continue;
            if (word != keyword)
                fail(std::string("expected ") + keyword + ", not " + word);
            // The stream is handed over just behind the keyword, so the caller reads the values
            // straight away.
            return ls;
        }
        if (!ended) {
            ++number_;  // the line after the last
            fail(std::string("expected ") + keyword + " before the end");
        }
        *ended = true;
        return std::istringstream();
    }

    [[noreturn]] void fail(const std::string& what) const
    {
        throw ModelCompileError(name_ + ":" + std::to_string(number_) + ": " + what);
    }

    // The stream was read in full and every number is finite.
    void finish(std::istringstream& ls, const char* what) const
    {
        // Callers may read several values without checking each, because a failed read leaves the
        // stream failed until this test. A word left over is refused as well.
        std::string extra;
        if (ls.fail() || (ls >> extra))
            fail(std::string("expected ") + what);
    }

private:
    std::istream& in_;
    const std::string& name_;
    int number_ = 0;
};

double finiteNumber(std::istringstream& ls, const DataLines& lines, const char* what)
{
    double v = 0.0;
    if (!(ls >> v))
        lines.fail(std::string("expected ") + what);
    if (!std::isfinite(v))
        lines.fail(std::string(what) + " is not finite");
    return v;
}

float finiteFloat(std::istringstream& ls, const DataLines& lines, const char* what)
{
    const double v = finiteNumber(ls, lines, what);
    // A finite double can still be too large for a float: 1e39 passes the first check but exceeds
    // the float limit of about 3.4e38.
    const float f = static_cast<float>(v);
    if (!std::isfinite(f))
        lines.fail(std::string(what) + " is outside the float range");
    return f;
}

DetectionUtils::CSkinToneSample parseSample(std::istringstream& ls, const DataLines& lines)
{
    DetectionUtils::CSkinToneSample s;
    if (!(ls >> s.p.x >> s.p.y))
        lines.fail("expected the sample's X Y");
    s.mean.x = finiteNumber(ls, lines, "MEANR");
    s.mean.y = finiteNumber(ls, lines, "MEANG");
    s.std.x = finiteNumber(ls, lines, "STDR");
    s.std.y = finiteNumber(ls, lines, "STDG");
    s.step = finiteFloat(ls, lines, "STEP");
    size_t count = 0;
    // COUNT is bounded before the reserve, so a damaged file cannot ask for a huge table. A value
    // of -1 wraps to a very large unsigned number and is refused here too.
    if (!(ls >> count) || count == 0 || count > kMostBins)
        lines.fail("expected COUNT, 1 to " + std::to_string(kMostBins) + " table values");
    s.logLikelihood.reserve(count);
    for (size_t i = 0; i < count; ++i)
        s.logLikelihood.push_back(finiteFloat(ls, lines, "a table value"));
    // The loop already fails on too few values, so this catches a line with more values than
    // COUNT.
    lines.finish(ls, "COUNT table values");
    return s;
}

// Seventeen significant digits are enough for a double to read back to the same bits; the stream's
// default of six would lose precision.
std::string exact(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// A float needs only nine digits, so 0.1f is written as 0.100000001.
std::string exact(float v)
{
    char text[24];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
}

} // namespace

std::string skinToneFileName(const std::string& model)
{
    return "skin-" + model + ".txt";
}

SkinToneData parseSkinToneData(std::istream& in, const std::string& name)
{
    DataLines lines(in, name);
    SkinToneData d;
    // Each call to next refuses any keyword but its own, so these header lines must appear once
    // and in this order.
    std::istringstream ls = lines.next("classifier");
    ls >> d.model >> d.classifier;
    lines.finish(ls, "classifier MODEL CLASSIFIER");
    if (d.classifier != "main" && d.classifier != "second")
        lines.fail("the classifier is main or second, not " + d.classifier);
    DetectionUtils::CSkinToneAnalyzer& a = d.analyzer;
    ls = lines.next("window");
    ls >> a.window.x >> a.window.y;
    lines.finish(ls, "window W H");
    ls = lines.next("numToDiscard");
    ls >> a.numToDiscard;
    lines.finish(ls, "numToDiscard N");
    ls = lines.next("offset");
    a.offset = finiteNumber(ls, lines, "the offset");
    lines.finish(ls, "offset X");
    ls = lines.next("weight");
    a.weight = finiteNumber(ls, lines, "the weight");
    lines.finish(ls, "weight X");
    bool ended = false;
    // When the input ends, next sets ended and returns an empty stream, which the loop condition
    // keeps from being parsed as a sample.
    for (ls = lines.next("sample", &ended); !ended; ls = lines.next("sample", &ended)) {
        if (a.samples.size() >= kMostSamples)
            lines.fail("more than " + std::to_string(kMostSamples) + " samples");
        a.samples.push_back(parseSample(ls, lines));
    }
    // These conditions concern the samples, window and numToDiscard together, so they wait until
    // the last line is read and the message names no line.
    if (a.samples.empty() || !a.usable())
        throw ModelCompileError(name + ": no samples, a sample outside the window or numToDiscard outside 0..samples");
    return d;
}

SkinToneData readSkinToneData(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw ModelCompileError(path + ": cannot open the skin-tone data");
    return parseSkinToneData(in, path);
}

void writeSkinToneData(std::ostream& out, const SkinToneData& d)
{
    const DetectionUtils::CSkinToneAnalyzer& a = d.analyzer;
    out << "classifier " << d.model << " " << d.classifier << "\n";
    out << "window " << a.window.x << " " << a.window.y << "\n";
    out << "numToDiscard " << a.numToDiscard << "\n";
    out << "offset " << exact(a.offset) << "\n";
    out << "weight " << exact(a.weight) << "\n";
    for (const DetectionUtils::CSkinToneSample& s : a.samples) {
        // The table's size goes before its values because the parser needs COUNT to know how many
        // to read.
        out << "sample " << s.p.x << " " << s.p.y << " " << exact(s.mean.x) << " " << exact(s.mean.y) << " "
            << exact(s.std.x) << " " << exact(s.std.y) << " " << exact(s.step) << " " << s.logLikelihood.size();
        for (float v : s.logLikelihood)
            out << " " << exact(v);
        out << "\n";
    }
}

void applySkinToneData(DetectionUtils::DetectorData& detector, const std::string& modelName,
                       const SkinToneData& data, const std::string& name)
{
    if (data.model != modelName)
        throw ModelCompileError(name + ": the skin-tone model of " + data.model + ", not of " + modelName);
    // Slot 0 is the main classifier and slot 1 the second; an empty slot means that the detector
    // was built without it.
    const auto& c = detector.classifiers[data.classifier == "main" ? 0 : 1];
    if (!c)
        throw ModelCompileError(name + ": " + modelName + " has no " + data.classifier + " classifier");
    // Sample positions are window coordinates, so with another window size they would fall on
    // different parts of the face.
    if (c->winSize.x != data.analyzer.window.x || c->winSize.y != data.analyzer.window.y)
        throw ModelCompileError(name + ": window " + std::to_string(data.analyzer.window.x) + " x " +
                                std::to_string(data.analyzer.window.y) + ", the classifier's is " +
                                std::to_string(c->winSize.x) + " x " + std::to_string(c->winSize.y));
    c->skinToneAnalyzer = data.analyzer;
}

} // namespace VexluneModels
