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
    // Levels: fitted on the labelled test photographs and non-face photos
    // (see the calibration notes of the compiler's README).
    DetectorSettings d1;
    d1.name = "Detector1";
    d1.main.cascadeFile = "haarcascade_frontalface_alt_tree.xml";
    d1.main.level = 4700.0;
    d1.main.slopeDivisor = 16.0;
    d1.hasSecond = true;
    d1.second.cascadeFile = "haarcascade_profileface.xml";
    d1.second.level = 3000.0;
    d1.second.slopeDivisor = 16.0;

    DetectorSettings d2;
    d2.name = "Detector2";
    d2.main.cascadeFile = "haarcascade_frontalface_alt.xml";
    d2.main.level = 730.0;
    d2.main.slopeDivisor = 2.5;

    DetectorSettings d3;
    d3.name = "Detector3";
    d3.main.cascadeFile = "haarcascade_frontalface_default.xml";
    d3.main.level = 4714.0;
    d3.main.slopeDivisor = 16.0;

    return {d1, d2, d3};
}

} // namespace VexluneModels
