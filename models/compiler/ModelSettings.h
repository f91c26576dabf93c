// The numbers of a shipped detector model beside its cascades: sampling,
// scale domain, refinement settings and, per classifier, the report level of
// the final score (chosen on photos and kept in the compiler's data files).
#pragma once

#include <string>
#include <vector>

namespace VexluneModels {

struct ClassifierSettings {
    std::string cascadeFile;     // file name in the cascade folder
    // Fitted tail weights (a file of the compiler's data folder, see
    // TailWeights.h), or empty for the plain tail. With them the level and
    // the slope divisor come from the file.
    std::string tailFile;
    // The confidence is 1 / (1 + e^-((score - level) / slopeDivisor)): above
    // objectT 0.5 exactly when the final score is above level.
    double level = 0.0;
    double slopeDivisor = 16.0;
    float objectT = 0.5f;
    double minStdDevSqrd = 100.0;  // OpenCV skips windows of standard deviation 10 or less
};

struct DetectorSettings {
    std::string name;            // also the file stem: name.bin, name.xml
    ClassifierSettings main;
    bool hasSecond = false;      // the second classifier; the reader mirrors it into the third
    ClassifierSettings second;

    // Fixed sampling: step normalizedStep * scale, scales from 1.0 by scaleStep
    // while the window stays within maxWindow pixels.
    double normalizedStep = 2.0;
    double scaleStep = 1.1;
    int maxWindow = 2000;
    int preferredWidth = 640;
    int preferredHeight = 480;
    bool doScaleFocus = true;

    // Refinement: numRotSteps rotations of rotAngleDegrees / numRotSteps on
    // each side, numScaleSteps scale steps of analyzerScaleStep on each side.
    int rotContextX = 5;
    int rotContextY = 5;
    double rotAngleDegrees = 15.0;
    int numRotSteps = 2;
    double analyzerScaleStep = 0.1;
    int numScaleSteps = 1;
};

// Number of scales 1, f, f^2, ... (repeated multiplication) at which a window
// of the given side stays within maxWindow pixels; at least 1.
int scaleCount(int windowSide, double scaleStep, int maxWindow);

// Detector1, Detector2, Detector3 as shipped, but for the levels chosen on
// photos: those of the tail weight files (read when the model is compiled)
// and of the levels file (applyReportLevels) are left at 0.
std::vector<DetectorSettings> shippedDetectors();

} // namespace VexluneModels
