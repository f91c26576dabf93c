/*
 * Builds the inputs of the per-frame tests and passes them through a plugin. A pattern model on
 * disk, named in the faces options, lets Begin set up a detector; BGRAFormat describes the frames
 * that MakeFrame paints. Process then sends one frame and reports what came back, comparing the
 * result slots with a shared marker to see whether the plugin wrote to them. The format has to be
 * selected by the test itself, since neither Begin nor Process does it.
 */
#include "PerFrameTestSupport.h"

#include <unistd.h>

#include <cstdio>

#include "MORVPlugin/api/source/Module.h"
#include "tests/detection_search/SearchTestSupport.h"

namespace PerFrameTest {

namespace {

int sMarker = 0;
constexpr int32_t kMarkerSize = 99;

} // namespace

ModelInModuleFolder::ModelInModuleFolder(const std::string& name, float objectT)
    : mName("perframe-" + std::to_string(::getpid()) + "-" + name)
    , mPath(std::string(GetPluginResourceFolder(kFaces).c_str()) + mName)
{
    SearchTest::writePatternModel(mPath, objectT);
}

ModelInModuleFolder::~ModelInModuleFolder()
{
    std::remove(mPath.c_str());
}

std::vector<uint8_t> MakeFrame(int32_t width, int32_t height, int32_t x, int32_t y, int32_t size)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 120);
    for (size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 255;
    // For size 48 a third is 16, so the black cross covers columns and rows 16 to 31 on white.
    // Nothing is clipped: the pattern must fit inside the picture.
    const int32_t third = size / 3;
    for (int32_t j = 0; j < size; ++j)
        for (int32_t i = 0; i < size; ++i) {
            const bool cross = (i >= third && i < 2 * third) || (j >= third && j < 2 * third);
            // Turns a row from the top into its place in memory: with height 160 and y = 30, the
            // pattern's first row is memory row 129.
            const int32_t memoryRow = height - 1 - (y + j);
            uint8_t* p = &pixels[(static_cast<size_t>(memoryRow) * width + (x + i)) * 4];
            p[0] = p[1] = p[2] = cross ? 0 : 255;
        }
    return pixels;
}

MORV::PropertyList FacesOptions(int32_t skipFrames, const std::string& detectorType, bool cacheData)
{
    MORV::PropertyList list;
    list.AddSInt32("SkipFrames", skipFrames);
    if (!detectorType.empty()) {
        list.AddKey("DetectorType");
        list.AddString(detectorType.c_str());
    }
    list.AddKey("CacheDetectorData");
    list.AddBool(cacheData);
    return list;
}

MORV::PropertyList BGRAFormat(int32_t width, int32_t height)
{
    MORV::PropertyList list;
    list.AddKey("VideoFrame_PixelFormat_BGRA_4444_8u");
    list.AddBool(true);
    list.AddSInt32("width", width);
    list.AddSInt32("height", height);
    return list;
}

int32_t Begin(MORV::VexlunePlugin& plugin, const std::vector<const char*>& ids, std::vector<MORV::PropertyList>& lists)
{
    std::vector<const char*> idCopy = ids;
    std::vector<MORV::PropertyList*> pointers;
    // The pointers lead into the caller's lists, which must keep their place until the call
    // returns.
    for (MORV::PropertyList& list : lists)
        pointers.push_back(&list);
    return plugin.BeginFrameProcessing(idCopy.data(), static_cast<int32_t>(idCopy.size()), pointers.data());
}

FrameOut Process(MORV::VexlunePlugin& plugin, const MORV::RationalTime& time, const std::vector<uint8_t>& pixels)
{
    const void* frame[1] = {pixels.data()};
    void* data[1] = {&sMarker};
    int32_t sizes[1] = {kMarkerSize};
    plugin.ProcessFrame(time, 0, frame, time, 0, 0, data, sizes);
    FrameOut out;
    out.data = data[0];
    out.size = sizes[0];
    // Both slots must still hold the marker; a skipped frame, for example, sets a new pointer and
    // size 0.
    out.untouched = data[0] == &sMarker && sizes[0] == kMarkerSize;
    return out;
}

} // namespace PerFrameTest
