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
    // The "alt" classifier's final score sums the evidence of the window and
    // of its eight neighbours one model pixel away (the tail file of the
    // compiler's data folder, which holds its level). The other classifiers
    // keep the plain tail; their levels are chosen on photos as well and read
    // from the data folder's levels.txt (ReportLevels.h): left at 0 here.
    //
    // Detector1, the model of the per-frame and single-image roads: the
    // frontal "alt" cascade, the best of the frontal cascades measured (the
    // fewest false hits, the least time), refined by the position search and
    // a grid of 2 rotations of 7.5 degrees and one scale step of 0.1 on each
    // side, which lifts heads tilted a little; the scale focus found no
    // further face and costs a third of the time.
    DetectorSettings d1;
    d1.name = "Detector1";
    d1.main.cascadeFile = "haarcascade_frontalface_alt.xml";
    d1.main.tailFile = "alt-neighbours.txt";
    d1.normalizedStep = 2.0;
    d1.doScaleFocus = false;
    d1.rotAngleDegrees = 15.0;
    d1.numRotSteps = 2;
    d1.numScaleSteps = 1;

    // Detector2, the most complete: "alt" with the profile cascade as the
    // second classifier (the reader mirrors it into the third), scale focus
    // and the full refinement grid. The profile classifiers cost about twice
    // the frontal scan.
    DetectorSettings d2 = d1;
    d2.name = "Detector2";
    d2.hasSecond = true;
    d2.second.cascadeFile = "haarcascade_profileface.xml";
    d2.second.slopeDivisor = 6.0;
    d2.doScaleFocus = true;
    d2.rotAngleDegrees = 15.0;
    d2.numRotSteps = 2;
    d2.numScaleSteps = 1;

    // Detector3: the frontal "default" cascade alone.
    DetectorSettings d3 = d1;
    d3.name = "Detector3";
    d3.main.cascadeFile = "haarcascade_frontalface_default.xml";
    // The plain tail: the neighbours' evidence gained on the fitting photos
    // but lost on the held-out ones with this cascade.
    d3.main.tailFile.clear();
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
