// The report level of the filtered single-image road: a file beside the
// filter, "FilterLevel" + the detector's file name (FilterLevelDetector1.bin),
// that lowers (or raises) the confidence above which the detector reports a
// hit where the false-positive filter then judges it. The model and the
// filter files are left as they are; the per-frame road and the requests
// without the filter never read it.
#pragma once

#include <cstdint>
#include <optional>

#include "MORVFoundation/public/MorvError.h"
#include "MORVFoundation/public/UTF8String.h"

namespace MORV {

// Level file (exactly 8 bytes): one little-endian IEEE double, a confidence
// in (0, 1].
constexpr int64_t kFilterLevelFileBytes = 8;

// The name of the level file of the model file detectorType.
UTF8String FilterLevelName(const UTF8String& detectorType);

// Reads the level file at path as the filter file is read (a regular file
// only, opened without blocking). 0 with level set, or 0 with level empty
// when there is nothing at path; 3 not a regular file (a FIFO, a device or a
// folder); 17 a file of another size than 8 bytes or a value that is not a
// number in (0, 1] (a damaged file, as a filter file that ends early); 1 a
// read failed; 13 no memory. level is empty on any failure.
MorvError ReadFilterLevel(const UTF8String& path, std::optional<double>& level);

} // namespace MORV
