// Turns compiled cascade plans and a detector's settings into the engine's
// model tree (DetectionUtils::DetectorData), ready for the archive writers.
#pragma once

#include <memory>

#include "detection/cascade/VqIntegralClassifier.h"
#include "detection/model/DetectorData.h"
#include "models/compiler/CascadePlan.h"
#include "models/compiler/ModelSettings.h"

namespace VexluneModels {

// A classifier of the plan: class-version-5 numbers (logistic fit, box equal
// to the window, no skin-tone samples), its feature descriptions, and the
// given domain. Its features are not compiled.
DetectionUtils::VqIntegralClassifierPtr buildClassifier(const CascadePlan& plan, const ClassifierSettings& settings,
                                                        const DetectionUtils::CScaleDomainPtr& domain);

// Compiles every feature description at every scale of the classifier's
// domain, as the model reader does for a model without stored records.
void compileClassifierFeatures(DetectionUtils::VqIntegralClassifier& classifier);

// The whole model; second may be null (one classifier). The classifiers'
// features are not compiled; the model holds no mirrored third classifier
// (the reader makes it).
std::unique_ptr<DetectionUtils::DetectorData> buildDetectorData(const DetectorSettings& settings,
                                                                const CascadePlan& main,
                                                                const CascadePlan* second);

} // namespace VexluneModels
