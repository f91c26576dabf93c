// The flat form of a classifier's compiled features for one integral-image
// stride and one scale, as the row evaluator reads it.
#pragma once

#include <cstdint>
#include <vector>

namespace DetectionUtils {

struct CompiledClassifierData {
    int32_t stride = 0;
    int32_t scaleIndex = -1;
    int32_t classifierIndex = -1;
    std::vector<int32_t> types;    // type id per feature
    // Per feature, row by row, left to right: each corner's offset from the
    // window's top-left table element. Never shrinks; only the first entries
    // are meaningful.
    std::vector<int32_t> offsets;
};

} // namespace DetectionUtils
