// vexlune-skin-fit: the skin-tone model of a detector's main classifier fitted
// on labelled colour photos (SkinFit.h), written as the compiler's data file
// skin-MODEL.txt (models/compiler/SkinToneData.h).
//
//   vexlune-skin-fit --model FILE --name MODEL --labels FILE --photos DIR
//                    [--threads N] [--out FILE]
//
// FILE of --model: the model compiled with objectT 0; MODEL the shipped
// model's name the data is for. Writes to the standard output without --out;
// the figures of the fit go to the file's comment lines.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "BenchDetector.h"
#include "FaceLabels.h"
#include "commandline/ToolCommandLine.h"
#include "models/fitter/SkinFit.h"

using namespace VexluneModels;

namespace {

const char kDescription[] =
    "The skin-tone model of the model's main classifier fitted on the colour photos of the label\n"
    "file: samples, tables, numToDiscard, offset and weight, so that the analyzer's score\n"
    "separates the faces from the false hits. Writes the compiler's data file skin-MODEL.txt.\n";

} // namespace

int main(int argc, char** argv)
{
    SkinFitSource source;
    std::string out;
    int threads = 0;
    VexluneCommandLine::ToolCommandLine app(kDescription, "vexlune-skin-fit");
    app.add_option("--model", source.model, "the model compiled with objectT 0")->required()->type_name("FILE");
    app.add_option("--name", source.modelName, "the shipped model's name the data is for (Detector1)")
        ->required()
        ->type_name("MODEL");
    app.add_option("--labels", source.labels, "the label file of the photos")->required()->type_name("FILE");
    app.add_option("--photos", source.photos, "the folder the label file's names are in")->required()->type_name("DIR");
    app.add_option("--out", out, "the data file (default: the standard output)")->type_name("FILE");
    app.AddNumber("--threads", threads, "the pool's threads (0, the default: every processor; the result is the same)",
                  0, 4096);
    if (const int done = app.ParseOrAnswer(argc, argv); done >= 0)
        return done;

    VexluneBench::setThreadCount(threads);
    SkinToneData data;
    SkinFitFigures f;
    std::string error;
    if (!fitSkinTone(source, data, f, error)) {
        std::fprintf(stderr, "vexlune-skin-fit: %s\n", error.c_str());
        return 1;
    }
    std::ostringstream text;
    text << "# Skin-tone model of " << source.modelName << "'s main classifier, fitted by vexlune-skin-fit on "
         << VexluneBench::fileNameOf(source.labels) << "\n# (" << f.colourPhotos << " colour photos, " << f.labelled
         << " faces; " << f.greyPhotos << " grey photos left out): " << f.faceHits << " hits on faces, "
         << f.falseHits << " false hits at every level;\n# area under the curve of the sums "
         << f.auc << "; at the report threshold " << f.facesBefore << " faces found and " << f.falsesBefore
         << " false hits without,\n# " << f.facesAfter << " and " << f.falsesAfter << " with the score.\n";
    writeSkinToneData(text, data);
    if (out.empty()) {
        std::fputs(text.str().c_str(), stdout);
        return 0;
    }
    std::ofstream file(out, std::ios::binary);
    if (!(file << text.str()) || !file.flush()) {
        std::fprintf(stderr, "vexlune-skin-fit: %s: cannot write\n", out.c_str());
        return 1;
    }
    return 0;
}
