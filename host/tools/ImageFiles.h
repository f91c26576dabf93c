// Reading image files for the command-line host and decoding them with the
// module's codecs, with messages that name the file and the reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MORVFoundation/public/ImageBGRA32.h"

namespace VexluneHostTool {

// The file name's extension in lower case with its dot ("" when none).
std::string Extension(const std::string& path);

// The folder part of a path: "." for a plain name, "/" for a file of the root.
std::string FolderOf(const std::string& path);

// The whole file; throws a Failure (exit code 3) when it cannot be read, is
// empty or is larger than an encoded image may be.
std::vector<uint8_t> ReadFile(const std::string& path);

// Decodes BMP, JPEG or PNG bytes; throws a Failure (exit code 3) that says
// what the data is when it is no image the codecs read.
void DecodeImage(const std::vector<uint8_t>& bytes, const std::string& path, MORV::ImageBGRA32& image);

// The image's rows as BGRA, the top of the picture in the last row.
void BottomUpRows(const MORV::ImageBGRA32& image, std::vector<uint8_t>& bgra);

} // namespace VexluneHostTool
