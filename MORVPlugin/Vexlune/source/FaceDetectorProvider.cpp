#include "MORVPlugin/Vexlune/source/FaceDetectorProvider.h"

#include <cstring>
#include <string>

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/private/OSUtils.h"
#include "MORVFoundation/private/SystemInfo.h"
#include "MORVFoundation/public/UnicodeConversions.h"
#include "MORVPlugin/Vexlune/source/FaceFilterHog.h"
#include "MORVPlugin/Vexlune/source/FilterLevelFile.h"
#include "MORVPlugin/api/source/Module.h"
#include "detection/detector/FaceDetector.h"

namespace {


// The slot count: the processor count, asked once per vector (at least 1).
std::size_t SlotCount()
{
    const int32_t n = MORV::GetCPUCount();
    return n > 0 ? static_cast<std::size_t>(n) : 1;
}

bool InRange(int32_t slot, std::size_t count)
{
    // With 8 slots, 0 to 7 pass, while -1 and 8 do not.
    return slot >= 0 && static_cast<std::size_t>(slot) < count;
}

} // namespace

FaceDetectorProvider::FaceDetectorProvider()
    : mDetectorNames(SlotCount()), mDetectors(SlotCount()), mFilterNames(SlotCount()), mFilters(SlotCount()),
      mLevelNames(SlotCount()), mLevels(SlotCount())
{
}

FaceDetectorProvider::~FaceDetectorProvider() = default;

bool FaceDetectorProvider::ReserveSlots(int32_t count)
{
    if (count > kMaxSlots)
        return false;
    if (count > GetSlotCount()) {
        const std::size_t n = static_cast<std::size_t>(count);
        mDetectorNames.resize(n);
        mDetectors.resize(n);
        mFilterNames.resize(n);
        mFilters.resize(n);
        mLevelNames.resize(n);
        mLevels.resize(n);
    }
    return true;
}

MORV::MorvError FaceDetectorProvider::GetDetector(const char* featureUid,
                                                  boost::shared_ptr<DetectorAPI::FaceDetector>& out,
                                                  const MORV::UTF8String& detectorType, bool reuse, int32_t slot)
{
    // Only logged here; an empty name fails further down, because IsPlainFileName refuses it.
    if (detectorType.IsEmpty())
        MORV_LOG_ERROR(MORV::kModuleLogName, "Detector name missing");
    if (!InRange(slot, mDetectorNames.size())) {
        MORV_LOG_ERROR(MORV::kModuleLogName, "Detector name vector too small");
        return MORV::kMorvBadArgument;
    }
    const std::size_t i = static_cast<std::size_t>(slot);

    // A hit returns before the lock is taken. The engine is not asked again.
    if (reuse && mDetectors[i] && mDetectorNames[i] == detectorType) {
        out = mDetectors[i];
        return MORV::kMorvSuccess;
    }

    MORV::MorvError result = MORV::kMorvFailure;
    {
        MORV::ScopedLock lock(mLock);
        const MORV::UTF8String path = GetPluginResourceFolder(featureUid) + detectorType;
        if (!MORV::FileExists(path) && detectorType.Length() == 0)
            MORV_LOG_ERROR(MORV::kModuleLogName, "Face detector type needs to be specified!");

        const int32_t characters = path.Length();
        // Leaves room for two UTF-16 units per character, as a surrogate pair needs, plus the
        // terminator: 10 characters give 21 units.
        std::vector<char16_t> wide(characters >= 0 ? 2 * static_cast<std::size_t>(characters) + 1 : 1, u'\0');
        if (characters < 0 || MORV::UTF8ToUTF16Buffer(path, wide.data()) != 0) {
            const std::string message = std::string("MakeFaceDetectorProc failed with ") + path.c_str();
            MORV_LOG_NOTE(MORV::kModuleLogName, "%s", message.c_str());
            result = MORV::kMorvFailure;
        } else if (!IsPlainFileName(detectorType)) {
            // Only files of the module's folder are models; anything else
            // fails like a missing file.
            result = MORV::kMorvFailure;
        } else {
            // The engine fills this local pointer first, so a failure leaves the slot's earlier
            // detector and its name untouched.
            boost::shared_ptr<DetectorAPI::FaceDetector> made;
            result = MapDetectorError(DetectorAPI::MakeFaceDetector(std::u16string(wide.data()), reuse, &made));
            if (result == MORV::kMorvSuccess && made) {
                // Name and detector change together, since the reuse test relies on the name
                // describing the object beside it. Callers that still hold the replaced detector
                // keep it alive through their shared pointer.
                mDetectorNames[i] = detectorType;
                mDetectors[i] = made;
            } else if (result == MORV::kMorvSuccess) {
                // Success without an object counts as a failure, so a null detector is neither
                // cached nor handed out.
                result = MORV::kMorvFailure;
            }
        }
    }
    if (result != MORV::kMorvSuccess)
        return result;
    out = mDetectors[i];
    return MORV::kMorvSuccess;
}

MORV::MorvError FaceDetectorProvider::GetFilter(const char* featureUid, std::shared_ptr<MORV::IFaceFilter<>>& out,
                                                const MORV::UTF8String& filterType, bool reuse, int32_t slot)
{
    if (filterType.IsEmpty())
        MORV_LOG_ERROR(MORV::kModuleLogName, "Filter name missing");
    if (!InRange(slot, mFilterNames.size())) {
        MORV_LOG_ERROR(MORV::kModuleLogName, "Filtername vector too small");
        return MORV::kMorvBadArgument;
    }
    const std::size_t i = static_cast<std::size_t>(slot);

    // The cached filter is kept only if reuse is allowed, the name is the same and the slot is
    // filled; one miss leads to a new load.
    if (!reuse || mFilterNames[i] != filterType || !mFilters[i]) {
        if (!IsPlainFileName(filterType))
            return MORV::kMorvNotFound;
        // Loaded into a new object, so that a failed load leaves the cached filter usable and a
        // holder of the old one does not see it change.
        std::shared_ptr<MORV::FaceFilterHOG> filter = std::make_shared<MORV::FaceFilterHOG>();
        const MORV::MorvError result = filter->Load(GetPluginResourceFolder(featureUid) + filterType);
        if (result != MORV::kMorvSuccess)
            return result;
        mFilters[i] = filter;
        mFilterNames[i] = filterType;
    }
    out = mFilters[i];
    return MORV::kMorvSuccess;
}

MORV::MorvError FaceDetectorProvider::GetFilterLevel(const char* featureUid, std::optional<double>& level,
                                                     const MORV::UTF8String& levelType, bool reuse, int32_t slot)
{
    level.reset();
    if (!InRange(slot, mLevelNames.size()))
        return MORV::kMorvBadArgument;
    const std::size_t i = static_cast<std::size_t>(slot);
    const bool cached = reuse && !mLevelNames[i].IsEmpty() && mLevelNames[i] == levelType;
    if (!cached) {
        // Until the read succeeds the slot holds no level.
        mLevelNames[i].Clear();
        const MORV::MorvError result =
            IsPlainFileName(levelType) ? MORV::ReadFilterLevel(GetPluginResourceFolder(featureUid) + levelType, mLevels[i])
                                       : MORV::kMorvNotFound;
        if (result != MORV::kMorvSuccess)
            return result;
        mLevelNames[i] = levelType;
    }
    level = mLevels[i];
    return MORV::kMorvSuccess;
}

MORV::MorvError MapDetectorError(const int32_t& engineStatus)
{
    // A status without a case of its own, such as 1 or -1, becomes kMorvFailure, so an unknown
    // code cannot pass for success.
    switch (engineStatus) {
    case 0:
        return MORV::kMorvSuccess;
    case 2:
        return MORV::kMorvBadArgument;
    case 3:
        return MORV::kMorvOutOfMemory;
    default:
        return MORV::kMorvFailure;
    }
}

MORV::MorvError ChangeResponseModifier(float value, const char* /*featureUid*/)
{
    return MapDetectorError(DetectorAPI::SetResponseModifier(value));
}

bool IsPlainFileName(const MORV::UTF8String& name)
{
    const char* text = name.c_str();
    if (text == nullptr || *text == '\0')
        return false;
    // These two contain no separator but name folders, so the search below would let them through.
    // The whole name is compared: "..a" is accepted.
    if (std::strcmp(text, ".") == 0 || std::strcmp(text, "..") == 0)
        return false;
    // Both kinds of separator are refused wherever they stand, so "a/b" and "a\b" fail while "a.b"
    // passes.
    return std::strchr(text, '/') == nullptr && std::strchr(text, '\\') == nullptr;
}
