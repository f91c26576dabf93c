// vexlune-score-fit: fits the tail weights of a cascade (the final score of
// a window that passed every stage) on labelled photos, and writes them as
// the compiler's tail weight file (TailFit.h tells how).
//
//   vexlune-score-fit [--cascades DIR] --cascade FILE --out WEIGHTS
//                     --labels FILE --photos DIR [--labels FILE --photos DIR ...]
//                     [--features stump|stage|plain] [--penalty L] [--step S]
//                     [--shifts "DX,DY ..."] [--shifted-from K] [--level E]
//                     [--positive-iou P] [--negative-iou N] [--negative-share F]
//                     [--gain G] [--level-logit T] [--slope S] [--threads N]
//                     [--note TEXT ...]
//
// Label files: "FILE x y width height" a face, "FILE" alone a photo without
// faces, '#' comments (tests/data/photos/faces.txt's format); a photo is
// found as DIR/FILE. plain needs no photos. --level: the level written, on
// the weighted sum of the fired stumps (chosen by measuring the model, see
// vexlune-level-fit). The file's comment holds the command line without the
// options that do not change the weights (--out, --photos, --threads, --note),
// so that the same weights give the same file wherever it is written, then
// each --note as a line.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "commandline/ToolCommandLine.h"
#include "models/compiler/ModelCompileError.h"
#include "models/compiler/TailWeights.h"
#include "models/fitter/TailFit.h"

using namespace VexluneModels;

namespace {

const char kDescription[] =
    "Fits the tail weights of a cascade (the final score of a window that passed every stage) on\n"
    "labelled photos, or writes its plain weights (--features plain, no photos), as the model\n"
    "compiler's tail weight file. Each --labels FILE goes with the --photos DIR of the same place\n"
    "(label lines: FILE x y width height a face, FILE alone a photo without faces; a photo is\n"
    "DIR/FILE). The file's comment holds the command line without --out, --photos, --threads and\n"
    "--note, then each --note as a line.\n";

// A number that is neither infinite nor NaN.
const CLI::Validator kFinite(
    [](std::string& text) {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        return end != text.c_str() && *end == '\0' && std::isfinite(value) ? std::string()
                                                                            : "not a number: " + text;
    },
    "NUMBER");

// The command line as the file's comment holds it: the options in the order
// given, each with its value, without those that do not change the weights.
std::string weightsCommandLine(const CLI::App& app)
{
    std::string line = app.get_name();
    std::map<const CLI::Option*, size_t> seen;
    for (const CLI::Option* option : app.parse_order()) {
        const size_t k = seen[option]++;
        const std::string name = option->get_name();
        if (name != "--out" && name != "--photos" && name != "--threads" && name != "--note")
            line += " " + name + " " + option->results().at(k);
    }
    return line;
}

} // namespace

int main(int argc, char** argv)
{
    TailFitSettings o;
    std::string out;
    std::vector<std::string> labels, photos, notes;
    VexluneCommandLine::ToolCommandLine app(kDescription, "vexlune-score-fit");
    app.add_option("--cascades", o.cascades, "OpenCV's cascade files (default /usr/share/opencv4/haarcascades)")
        ->type_name("DIR");
    app.add_option("--cascade", o.cascade, "the cascade file")->required()->type_name("FILE");
    app.add_option("--out", out, "the tail weight file to write")->required()->type_name("WEIGHTS");
    app.AddRepeatable("--labels", labels, "a label file; repeatable, each with its --photos", "FILE");
    app.AddRepeatable("--photos", photos, "the folder of the photos of the --labels of the same place", "DIR");
    app.add_option("--features", o.features, "stump (default), stage or plain")
        ->check(CLI::IsMember({"stump", "stage", "plain"}))
        ->type_name("KIND");
    const struct {
        const char* name;
        double* value;
        const char* help;
    } numbers[] = {
        {"--penalty", &o.penalty, "the L2 penalty (default 1)"},
        {"--step", &o.step, "the scan's normalised step (default 2)"},
        {"--positive-iou", &o.positiveIou, "a window over a face by at least this is a positive (default 0.45)"},
        {"--negative-iou", &o.negativeIou, "a window over every face by less is a negative (default 0.2)"},
        {"--negative-share", &o.negativeShare, "the negatives' weight against the positives' (default 1)"},
        {"--gain", &o.gain, "score units per unit of logit (default 32)"},
        {"--level-logit", &o.levelLogit, "the logit of the level (default 0)"},
        {"--slope", &o.slope, "the slope divisor over the gain (default 1)"},
    };
    for (const auto& n : numbers)
        app.add_option(n.name, *n.value, n.help)->check(kFinite)->type_name("X");
    app.add_option("--level", o.level, "the level written, on the weighted sum of the fired stumps (chosen by "
                                       "measuring the model: vexlune-level-fit)")
        ->check(kFinite)
        ->type_name("L");
    app.add_option("--shifts", o.shifts, "plain: the tail repeated at the window moved by each offset")
        ->type_name("\"DX,DY ...\"");
    app.add_option("--shifted-from", o.shiftedFrom, "plain: the stage the shifts start at (default 0)")
        ->check(CLI::Range(0, 1000))
        ->type_name("K");
    app.AddNumber("--threads", o.threads, "threads of the fit (default 8; the weights are the same)", 1, 4096);
    app.AddRepeatable("--note", notes, "a line added to the file's comment", "TEXT");
    app.callback([&] {
        if (labels.size() != photos.size())
            throw CLI::ValidationError("--labels and --photos", "give each label file with its photo folder");
        if (labels.empty() && o.features != "plain")
            throw CLI::ValidationError("--labels", "the fit needs labelled photos (only plain needs none)");
    });
    if (const int done = app.ParseOrAnswer(argc, argv); done >= 0)
        return done;
    o.hasLevel = app.count("--level") > 0;
    for (size_t i = 0; i < labels.size(); ++i)
        o.sets.emplace_back(labels[i], photos[i]);
    const std::string commandLine = weightsCommandLine(app);

    try {
        std::vector<std::string> how;
        const TailWeights tail = fitTail(o, how);
        std::vector<std::string> comment;
        if (o.features == "plain")
            comment.push_back("Plain tail weights of " + o.cascade + " (the stumps' own), written by:");
        else
            comment.push_back("Tail weights of " + o.cascade + ", fitted by vexlune-score-fit (models/fitter) with:");
        comment.push_back(commandLine);
        comment.insert(comment.end(), how.begin(), how.end());
        comment.insert(comment.end(), notes.begin(), notes.end());
        std::ofstream file(out);
        if (!file)
            throw ModelCompileError(out + ": cannot write");
        writeTailWeights(file, tail, comment);
        file.close();
        if (!file)
            throw ModelCompileError(out + ": cannot write");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vexlune-score-fit: %s\n", e.what());
        return 1;
    } catch (const char* e) {
        std::fprintf(stderr, "vexlune-score-fit: %s\n", e);
        return 1;
    }
    return 0;
}
