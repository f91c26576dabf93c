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
inline constexpr CornerPattern kCornerPatternTable[kCornerPatternCount + 1] = {
    {2, {-1, 1}},                   // 0
    {2, {1, -1}},                   // 1
    {2, {-2, 2}},                   // 2
    {2, {2, -2}},                   // 3
    {3, {-1, 2, -1}},               // 4
    {3, {1, -2, 1}},                // 5
    {4, {1, -1, -1, 1}},            // 6
    {4, {-1, 1, 1, -1}},            // 7
    {2, {-3, 3}},                   // 8
    {2, {3, -3}},                   // 9
    {6, {-1, 1, 2, -2, -1, 1}},     // 10
    {6, {1, -1, -2, 2, 1, -1}},     // 11
    {4, {-1, 3, -3, 1}},            // 12
    {4, {1, -3, 3, -1}},            // 13
    {5, {-1, 3, -2, -1, 1}},        // 14
    {5, {1, -3, 2, 1, -1}},         // 15
    {3, {-2, 4, -2}},               // 16
    {3, {2, -4, 2}},                // 17
    {4, {-2, 2, 2, -2}},            // 18
    {4, {2, -2, -2, 2}},            // 19
    {5, {1, -1, -2, 3, -1}},        // 20
    {5, {-1, 1, 2, -3, 1}},         // 21
    {0, {}},                        // end of table
};


// The first pattern whose coefficients equal weights[0..n-1]; -1 when none.
int32_t findRowPattern(const int32_t* weights, int32_t n);

struct FeatureTypeInfo {
    int32_t rowCode;
    int32_t rows;
    int32_t cols;
    int32_t patterns[kMaxCornersPerRow];
};

// Indexed by type id: row code, rows, columns, row pattern ids top row first.
inline constexpr FeatureTypeInfo kFeatureTypeTable[kFeatureTypeCount] = {
    {1153, 3, 2, {0, 3, 0}},
    {461, 2, 4, {12, 13}},
    {43298, 4, 2, {1, 8, 9, 0}},
    {2146, 3, 2, {1, 2, 1}},
    {75073, 4, 2, {0, 9, 8, 1}},
    {5701, 3, 3, {4, 17, 4}},
    {166, 2, 3, {5, 4}},
    {6694, 3, 3, {5, 16, 5}},
    {197, 2, 3, {4, 5}},
    {430, 2, 4, {13, 12}},
    {527, 2, 5, {14, 15}},
    {1118498, 5, 2, {1, 8, 3, 1, 0}},
    {66594, 4, 2, {1, 0, 0, 1}},
    {2133313, 5, 2, {0, 9, 2, 0, 1}},
    {8840, 3, 4, {7, 19, 7}},
    {263, 2, 4, {6, 7}},
    {34881, 4, 2, {0, 1, 1, 0}},
    {237831, 4, 4, {6, 7, 7, 6}},
    {232, 2, 4, {7, 6}},
    {395, 2, 6, {10, 11}},
    {364, 2, 6, {11, 10}},
    {201894, 4, 3, {5, 4, 4, 5}},
    {269544, 4, 4, {7, 6, 6, 7}},
    {496, 2, 5, {15, 14}},
    {170181, 4, 3, {4, 5, 5, 4}},
    {68259905, 6, 2, {0, 1, 3, 2, 0, 1}},
    {7783, 3, 4, {6, 18, 6}},
    {35785762, 6, 2, {1, 0, 2, 3, 1, 0}},
    {725, 2, 5, {20, 21}},
    {694, 2, 5, {21, 20}},
};


// The type id of a row code; -1 for a code outside the table.
int32_t featureTypeOfRowCode(int32_t rowCode);

} // namespace DetectionUtils
