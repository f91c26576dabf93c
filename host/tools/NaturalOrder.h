// File names in natural order: runs of digits compare by their value, so
// that f2 comes before f10.
#pragma once

#include <string>

namespace VexluneHostTool {

// true when a sorts before b: digit runs by value (then by length, so that
// f01 and f1 keep a fixed order), everything else byte by byte.
bool NaturalLess(const std::string& a, const std::string& b);

} // namespace VexluneHostTool
