// Reading a whole (or the head of a) file that must be a regular file: files
// named by the host (models, filters) are opened without blocking, so that a
// FIFO, a device or a folder is refused at once instead of holding the
// caller in open or read.
#pragma once

#include <cstdint>
#include <vector>

#include "MORVFoundation/public/MorvError.h"

namespace MORV {

// Reads the first min(file size, maxBytes) bytes of the regular file at path
// (UTF-8) into bytes and its size into fileSize. 0 success; 3 nothing to open
// there, or not a regular file; 1 a read failed or the file changed size
// while read; 13 the buffer could not be made. bytes is left empty on
// failure.
MorvError ReadRegularFile(const char* path, int64_t maxBytes, std::vector<uint8_t>& bytes, int64_t& fileSize);

} // namespace MORV
