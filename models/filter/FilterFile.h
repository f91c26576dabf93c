// Writing the false-positive filter's file (the module only reads it):
// little endian, packed, no header: u32 N, f32 w[N], f64 threshold.
#pragma once

#include <string>
#include <vector>

namespace VexluneFilter {

// false with a message when the file cannot be written.
bool writeFilterFile(const std::string& path, const std::vector<float>& weights, double threshold,
                     std::string& error);

} // namespace VexluneFilter
