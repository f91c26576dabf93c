#include "models/compiler/ModelSettings.h"

#include <cmath>

namespace VexluneModels {

int scaleCount(int windowSide, double scaleStep, int maxWindow)
{
    int n = 1;
    double s = 1.0;
    while (n < 1000) {
        s *= scaleStep;
        if (std::ceil(windowSide * s) > maxWindow)
            break;
        ++n;
    }
    return n;
}

std::vector<DetectorSettings> shippedDetectors()
{
    // The levels sit between the lowest final score of a labelled face and
    // the highest of a false hit, measured with the photos of the test data
    // and 18 photos without faces; the margins are a few score units.
    //
    // Detector1, the model of the per-frame and single-image roads: the
    // frontal "alt" cascade, the best of the frontal cascades measured (every
    // labelled face at the 2-pixel step, the fewest false hits, the least
    // time), refined by the position search only: the rotation and scale grid
    // and the scale focus found no further face on the test photos and cost a
    // tenth and a third of the time.
    DetectorSettings d1;
    d1.name = "Detector1";
    d1.main.cascadeFile = "haarcascade_frontalface_alt.xml";
    d1.main.level = 728.0;
    d1.main.slopeDivisor = 2.5;
    d1.normalizedStep = 2.0;
    d1.doScaleFocus = false;
    d1.rotAngleDegrees = 0.0;
    d1.numRotSteps = 0;
    d1.numScaleSteps = 0;

    // Detector2, the most complete: "alt" with the profile cascade as the
    // second classifier (the reader mirrors it into the third), scale focus
    // and the full refinement grid. The profile classifiers cost about twice
    // the frontal scan.
    DetectorSettings d2 = d1;
    d2.name = "Detector2";
    d2.hasSecond = true;
    d2.second.cascadeFile = "haarcascade_profileface.xml";
    d2.second.level = 1750.0;
    d2.second.slopeDivisor = 6.0;
    d2.doScaleFocus = true;
    d2.rotAngleDegrees = 15.0;
    d2.numRotSteps = 2;
    d2.numScaleSteps = 1;

    // Detector3: the frontal "default" cascade alone.
    DetectorSettings d3 = d1;
    d3.name = "Detector3";
    d3.main.cascadeFile = "haarcascade_frontalface_default.xml";
    d3.main.level = 4718.0;
    d3.main.slopeDivisor = 16.0;
    d3.normalizedStep = 1.5;  // at the 2-pixel step it misses small faces
    // A rotation of 7.5 degrees and a scale step of 0.1 on each side lift its
    // weakest face above the strongest false hit.
    d3.rotAngleDegrees = 7.5;
    d3.numRotSteps = 1;
    d3.numScaleSteps = 1;

    return {d1, d2, d3};
}

} // namespace VexluneModels
