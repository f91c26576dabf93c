#pragma once

#include "detection/detector/FaceRecordArray.h"

namespace MORV {

// A record array of one detect call, freed when it goes out of scope.
struct ScopedFaceRecords {
    FaceRecordArray records;
    ~ScopedFaceRecords() { records.destroy(); }
};

} // namespace MORV
