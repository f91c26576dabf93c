// vexlune-filter-trainer: fits the false-positive filter of a detector model
// on labelled photos and writes its filter file (FilterTrainer.h).
//
//   vexlune-filter-trainer --model FILE --fit LABELS... [--photos DIR...]
//       [--object-threshold P] [--rotation-step DEG] [--rotation-count N]
//       [--keep F] [--c C...] [--threads N] [--profile-faces] --out FILE
//
// The model is a linear SVM over (2 x confidence, the descriptor, a constant
// 4), fitted for each C of the list; five folds (the hits of one labelled face
// in one fold, the false hits of one photo in one fold) give every hit a
// score from a fit that did not see that face or photo, and the C that
// removes most false hits while keeping the fraction F (default 0.98) of the
// faces wins. Its threshold is that of the folds; the weights are those of a
// fit on all photos. Each fit stops when it converges or after 200 passes
// (a fit stopped before it converged is reported), never on time. Hits on
// labelled profile faces are left out, or with --profile-faces (Detector2,
// whose second classifier finds side views) fitted as faces.
#include <cstdio>
#include <string>

#include "commandline/ToolCommandLine.h"
#include "models/filter/FilterTrainer.h"

using namespace VexluneFilter;

namespace {

// false after printing the help or a message (exit code in code).
bool parse(int argc, char** argv, TrainerSettings& o, int& code)
{
    VexluneCommandLine::ToolCommandLine app("Fits the false-positive filter of a detector model on labelled photos.",
                                            "vexlune-filter-trainer");
    app.add_option("--model", o.model, "the detector model file")->required();
    app.add_option("--fit", o.fit, "label files of the photos to fit on")->required();
    app.add_option("--photos", o.photos, "folders to look for the photos in (after each label file's own)");
    app.add_option("--out", o.out, "the filter file to write")->required();
    app.add_option("--object-threshold", o.objectThreshold, "the lowered level of the hits (objectT)")
        ->check(CLI::Range(1e-9, 0.999999));
    app.add_option("--rotation-step", o.rotationStep, "degrees between the angles")->check(CLI::Range(0.0, 90.0));
    app.add_option("--rotation-count", o.rotationCount, "number of angles")->check(CLI::Range(1, 64));
    app.add_option("--keep", o.keep, "fraction of the faces' held-out scores above the threshold")
        ->check(CLI::Range(0.5, 1.0));
    app.add_option("--c", o.cs, "the regularisation constants to choose from")->check(CLI::PositiveNumber);
    app.add_option("--threads", o.threads, "threads of the search (0: every processor; the file is the same)")
        ->check(CLI::Range(0, 4096));
    app.add_flag("--profile-faces", o.profileFaces,
                 "hits on labelled profile faces are faces (for Detector2); without it they are left out");
    code = app.ParseOrAnswer(argc, argv);
    return code < 0;
}

} // namespace

int main(int argc, char** argv)
{
    TrainerSettings settings;
    int code = 0;
    if (!parse(argc, argv, settings, code))
        return code;
    std::string error;
    if (!trainFilter(settings, error)) {
        std::fprintf(stderr, "vexlune-filter-trainer: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
