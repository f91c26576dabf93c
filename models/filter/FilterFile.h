// Writing the false-positive filter's file (the module only reads it):
// little endian, packed, no header: u32 N, f32 w[N], f64 threshold; and the
// report level of the filtered road beside it (FilterLevel + the detector's
// file name): exactly 8 bytes, one little-endian f64, a confidence in (0, 1].
#pragma once

#include <string>
#include <vector>

namespace VexluneFilter {

// false with a message when the file cannot be written.
bool writeFilterFile(const std::string& path, const std::vector<float>& weights, double threshold,
                     std::string& error);

// The level file; false with a message for a level outside (0, 1] (nothing
// written) or when the file cannot be written.
bool writeFilterLevelFile(const std::string& path, double level, std::string& error);

} // namespace VexluneFilter
