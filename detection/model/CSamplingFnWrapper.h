// The model tree's element of a sampling function and its scale domain.
#pragma once

#include "detection/cascade/CSamplingFn.h"
#include "detection/cascade/CScaleDomain.h"

namespace DetectionUtils {

class CSamplingFnWrapper {
public:
    CSamplingFn* samplingFn = nullptr;
    CScaleDomainPtr domain;   // empty when reading starts
};

} // namespace DetectionUtils
