// The per-object cache of face detectors and false-positive filters of a
// plug-in object: one slot per processor, so that every executor of a
// request works with objects of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "MORVFoundation/private/Mutex.h"
#include "MORVFoundation/public/MorvError.h"
#include "MORVFoundation/public/UTF8String.h"
#include "MORVPlugin/Vexlune/source/IFaceFilter.h"

namespace DetectorAPI {
class FaceDetector;
}

class FaceDetectorProvider {
public:
    // GetCPUCount slots (at least one), all empty.
    FaceDetectorProvider();
    ~FaceDetectorProvider();
    FaceDetectorProvider(const FaceDetectorProvider&) = delete;
    FaceDetectorProvider& operator=(const FaceDetectorProvider&) = delete;

    // The slot's detector for the model file detectorType in the module's
    // folder, made when needed; reuse allows the slot's cached detector and
    // the engine's cached model. 0 with out set; otherwise the mapped code of
    // the failure (1 for a model that cannot be made, also for a name that is
    // not a plain file name; 2 for a slot out of range), out and the slot
    // unchanged.
    MORV::MorvError GetDetector(const char* featureUid, boost::shared_ptr<DetectorAPI::FaceDetector>& out,
                                const MORV::UTF8String& detectorType, bool reuse, int32_t slot);

    // The slot's HOG filter for the file filterType in the module's folder,
    // loaded when needed. 0 with out set; otherwise the code of the load
    // (3 the file did not open, also for a name that is not a plain file
    // name; 17 too short; ...) or 2 for a slot out of range, out and the
    // slot unchanged.
    MORV::MorvError GetFilter(const char* featureUid, std::shared_ptr<MORV::IFaceFilter<>>& out,
                              const MORV::UTF8String& filterType, bool reuse, int32_t slot);

    // The slot's report level of the filtered road from the file levelType
    // in the module's folder (FilterLevelFile.h), read when needed: 0 with
    // level set, or empty when there is no such file; otherwise the code of
    // the read (3 not a regular file, also for a name that is not a plain
    // file name; 17 a damaged file; ...) with level empty and the slot
    // holding none, or 2 for a slot out of range.
    MORV::MorvError GetFilterLevel(const char* featureUid, std::optional<double>& level,
                                   const MORV::UTF8String& levelType, bool reuse, int32_t slot);

    int32_t GetSlotCount() const { return static_cast<int32_t>(mDetectors.size()); }

    // Makes at least count slots (the new ones empty), for a request whose
    // executors outnumber the processors the object was made with. Never
    // removes a slot; false for a count above kMaxSlots.
    bool ReserveSlots(int32_t count);

    // More slots than a processor set can hold are never made.
    static constexpr int32_t kMaxSlots = 1024;

private:
    MORV::Mutex mLock;                                              // taken only while a detector is made
    std::vector<MORV::UTF8String> mDetectorNames;                   // per slot, the model file name
    std::vector<boost::shared_ptr<DetectorAPI::FaceDetector>> mDetectors;
    std::vector<MORV::UTF8String> mFilterNames;                     // per slot, the filter file name
    std::vector<std::shared_ptr<MORV::IFaceFilter<>>> mFilters;
    std::vector<MORV::UTF8String> mLevelNames;                      // per slot, the level file name (empty: none read)
    std::vector<std::optional<double>> mLevels;
};

// The engine's status as a module code: 0 -> 0, 2 -> 2, 3 -> 13, else 1.
MORV::MorvError MapDetectorError(const int32_t& engineStatus);

// The engine's process-wide score factor; 0 stored or unchanged, 2 refused
// while detectors exist. featureUid is not used.
MORV::MorvError ChangeResponseModifier(float value, const char* featureUid);

// True for a name of a file in a folder: not empty, no separator ("/" or
// "\"), not "." or "..". Model and filter names from the host must be such
// names.
bool IsPlainFileName(const MORV::UTF8String& name);
