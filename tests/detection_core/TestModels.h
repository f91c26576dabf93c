// Synthetic detector models for the engine's tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "detection/base/Geometry.h"
#include "detection/cascade/FeatureParams.h"
#include "detection/model/DetectorData.h"

namespace DetectionTest {

struct ClassifierSpec {
    DetectionUtils::IntPoint winSize{24, 24};
    std::vector<DetectionUtils::FeatureParams> features;
    double minStdDevSqrd = 1.0;
    float acceptT = 2.0f;
    float objectT = 0.5f;
    DetectionUtils::DoublePoint logisticFit{-1.0, 2.0};
    DetectionUtils::DoublePoint samplingStepAdjustment{1.0, 1.0};
    double outputZoom = 0.45;
    DetectionUtils::DoublePoint outputTranslation{0.1, -0.2};
    int skinSamples = 2;
};

struct ModelSpec {
    std::string name = "test model";
    DetectionUtils::IntPoint winSize{24, 24};
    int samplingFnType = 1;
    int numScales = 3;
    double scaleStep = 1.25;
    ClassifierSpec main;
    bool second = true;
    ClassifierSpec secondSpec;
    DetectionUtils::IntPoint eyeWindow{0, 0};
};

// A feature description.
DetectionUtils::FeatureParams feature(float alpha, float threshold, int parity, DetectionUtils::IntRect bounds,
                                      int shape, float rejectT);

// A few hundred varied features inside a window.
std::vector<DetectionUtils::FeatureParams> syntheticFeatures(int count, DetectionUtils::IntPoint window,
                                                             unsigned seed);

// A model as the reader would leave it: descriptions compiled for every scale.
std::unique_ptr<DetectionUtils::DetectorData> makeModel(const ModelSpec& spec);

// Writes and reads back.
std::string writeModel(const DetectionUtils::DetectorData& data, bool xml, unsigned classifierVersion = 5,
                       bool precomputed = false, int64_t numClassifiers = -1);
std::unique_ptr<DetectionUtils::DetectorData> readModel(const std::string& bytes, bool xml);

} // namespace DetectionTest
