/*
 * Looks up ids by linear search in two constant tables, where an entry's position is its id.
 */
#include "detection/cascade/CornerPatterns.h"

namespace DetectionUtils {

int32_t findRowPattern(const int32_t* weights, int32_t n)
{
    // The row of count 0 ends the loop and must stay last. Coefficients -1, 2, -1 give 4.
    for (int32_t p = 0; kCornerPatternTable[p].count != 0; ++p) {
        const CornerPattern& row = kCornerPatternTable[p];
        if (row.count != n)
            continue;
        bool same = true;
        for (int32_t k = 0; k < n && same; ++k)
            same = row.coeffs[k] == weights[k];
        if (same)
            return p;
    }
    return -1;
}

int32_t featureTypeOfRowCode(int32_t rowCode)
{
    for (int32_t t = 0; t < kFeatureTypeCount; ++t)
        if (kFeatureTypeTable[t].rowCode == rowCode)
            return t;
    return -1;
}

} // namespace DetectionUtils
