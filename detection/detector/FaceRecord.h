// The result record of a detect call and the allocation table of the blocks
// that hold such records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "detection/base/DetectorID.h"

// One face found.
struct FaceRecord {
    int32_t imageIndex = 0;   // the image index given to detect (0 for detect of one view)
    int32_t x = 0;            // top-left corner of the face box in pixels of the searched image
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;       // always equal to width
    double angle = 0.0;       // in-plane rotation in radians
    double confidence = 0.0;  // the hit's score
    int32_t detectorID = DetectorAPI::kMainDetector;   // a DetectorAPI::DetectorID
    // Where a false-positive filter replaced confidence with its own score:
    // the detector's confidence from before; else below 0 (confidence is it).
    double detectorConfidence = -1.0;
};

static_assert(offsetof(FaceRecord, height) == 16, "FaceRecord layout");
static_assert(offsetof(FaceRecord, angle) == 24, "FaceRecord layout");
static_assert(offsetof(FaceRecord, confidence) == 32, "FaceRecord layout");
static_assert(offsetof(FaceRecord, detectorID) == 40, "FaceRecord layout");
static_assert(offsetof(FaceRecord, detectorConfidence) == 48, "FaceRecord layout");
static_assert(sizeof(FaceRecord) == 56, "FaceRecord layout");

// How the blocks of a FaceRecordArray are allocated and freed. allocate
// answers null when no memory is left.
struct FaceRecordAllocator {
    void* (*allocate)(std::size_t bytes);
    void (*free)(void* block);
};

// operator new (answering null instead of throwing) and operator delete.
const FaceRecordAllocator* GetDefaultFaceRecordAllocator();
