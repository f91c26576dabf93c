// The row patterns of integer coefficients that compiled features are made
// of, and the feature type ids of whole corner grids.
#pragma once

#include <cstdint>

namespace DetectionUtils {

constexpr int kCornerPatternCount = 22;
constexpr int kMaxCornersPerRow = 6;
constexpr int kFeatureTypeCount = 30;

struct CornerPattern {
    int32_t count;                        // corners in the row; 0 ends the table
    int32_t coeffs[kMaxCornersPerRow];
};

// 22 patterns followed by a terminating row of count 0.
extern const CornerPattern kCornerPatternTable[kCornerPatternCount + 1];

// The first pattern whose coefficients equal weights[0..n-1]; -1 when none.
int32_t findRowPattern(const int32_t* weights, int32_t n);

struct FeatureTypeInfo {
    int32_t rowCode;
    int32_t rows;
    int32_t cols;
    int32_t patterns[kMaxCornersPerRow];
};

// Indexed by type id.
extern const FeatureTypeInfo kFeatureTypeTable[kFeatureTypeCount];

// The type id of a row code; -1 for a code outside the table.
int32_t featureTypeOfRowCode(int32_t rowCode);

} // namespace DetectionUtils
