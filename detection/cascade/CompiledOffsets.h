// What both compiled forms of a classifier's features hold for one
// integral-image stride and one scale: each record's type id and its
// corners' offsets. The row evaluator's form is CompiledClassifierData, the
// single-window evaluator's SingleWindowData.
#pragma once

#include <cstdint>
#include <vector>

namespace DetectionUtils {

struct CompiledOffsets {
    int32_t stride = 0;
    int32_t scaleIndex = -1;
    std::vector<int32_t> types;    // type id per feature
    // Per feature, row by row, left to right: each corner's offset from the
    // window's top-left table element.
    std::vector<int32_t> offsets;
};

} // namespace DetectionUtils
