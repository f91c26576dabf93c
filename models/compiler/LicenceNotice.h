// The licence notice of OpenCV's cascade files, taken from their leading XML
// comment, to be shipped beside the models compiled from them.
#pragma once

#include <string>
#include <vector>

namespace VexluneModels {

// The first XML comment of the file, without its markers; throws
// ModelCompileError when the file cannot be read or has none.
std::string cascadeNotice(const std::string& path);

// Writes the notices of the given cascade files, each under its file name.
void writeNoticeFile(const std::string& outPath, const std::vector<std::string>& cascadePaths);

} // namespace VexluneModels
