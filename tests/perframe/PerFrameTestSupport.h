// Shared pieces of the per-frame tests: a pattern model in the module's
// folder, frames as the host hands them over, and the faces options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MORVFoundation/public/PropertyList.h"
#include "MORVPlugin/Vexlune/source/Vexlune.h"

namespace PerFrameTest {

inline constexpr char kFaces[] = "zelbrin.vantrel.morv.kwo.vexlune.faces";
inline constexpr char kFaceList[] = "zelbrin.vantrel.morv.pim.vexlune.facelist";
inline constexpr char kLite[] = "zelbrin.vantrel.morv.zu.vexlune.lite";

// A pattern model written into the module's folder (for these tests the
// folder of the test program) under a name of this process, removed at the
// end; it reports above objectT.
class ModelInModuleFolder {
public:
    explicit ModelInModuleFolder(const std::string& name, float objectT = 0.5f);
    ~ModelInModuleFolder();
    ModelInModuleFolder(const ModelInModuleFolder&) = delete;
    ModelInModuleFolder& operator=(const ModelInModuleFolder&) = delete;

    // The plain file name, as "DetectorType" names it.
    const std::string& Name() const { return mName; }

private:
    std::string mName;
    std::string mPath;
};

// A frame of the host: BGRA rows, the top row of the picture last in memory,
// grey 120, with the detector's test pattern at (x, y) from the top of the
// picture when size is above 0.
std::vector<uint8_t> MakeFrame(int32_t width, int32_t height, int32_t x = 0, int32_t y = 0, int32_t size = 0);

// The parameter list of the faces feature; an empty name leaves an entry out.
MORV::PropertyList FacesOptions(int32_t skipFrames, const std::string& detectorType, bool cacheData);

// The frame format list the host offers.
MORV::PropertyList BGRAFormat(int32_t width, int32_t height);

// Frame set-up with one list per id.
int32_t Begin(MORV::VexlunePlugin& plugin, const std::vector<const char*>& ids,
              std::vector<MORV::PropertyList>& lists);

// One frame through ProcessFrame; the result slots start at a marker.
struct FrameOut {
    void* data;
    int32_t size;
    bool untouched;
};
FrameOut Process(MORV::VexlunePlugin& plugin, const MORV::RationalTime& time, const std::vector<uint8_t>& pixels);

} // namespace PerFrameTest
