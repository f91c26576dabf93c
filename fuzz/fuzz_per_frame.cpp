// The per-frame road through the module's exports, as a host drives it: the faces feature set
// up with a parameter list and offered a frame format (both as the input gives their bytes),
// a few frames whose pixels the input fills, the blobs it answers stored with blobs the input
// makes up, then the face list read back from them and the grouping request over the face
// list, scene cuts and media information (the input's bytes again). The models found are the
// fuzz folder's tiny ones.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "MORVFoundation/public/RationalTime.h"
#include "MORVPlugin/Vexlune/source/FeatureIds.h"
#include "MORVPlugin/Vexlune/source/Vexlune.h"
#include "MORVPlugin/api/source/PluginAPI.h"
#include "host/source/HostMediaData.h"
#include "host/source/HostMediaStore.h"
#include "host/source/HostProgress.h"
#include "host/source/HostServices.h"

using VexluneFuzz::ByteReader;
using VexluneFuzz::RawList;

namespace {

// The most frame bytes the target hands over (a host's buffer always matches its format).
const int64_t kMaxFrameBytes = 1 << 20;

struct Plugin {
    explicit Plugin(const char* id)
    {
        if (WPluginFactoryCreate_1(id, &object) != 0 || object == nullptr)
            __builtin_trap();
        WPluginGetSuite_1(0, object, &suite);
    }
    ~Plugin() { WPluginFactoryDestroy_1(object); }
    void* object = nullptr;
    PluginSuite suite{};
};

// The answer of a request; its result is copied before the plug-in goes.
int32_t Request(Plugin& plugin, const char* id, MediaDataSuite* media, const std::vector<uint8_t>& parameters,
                PluginHostSuite* host, std::vector<uint8_t>& result)
{
    void* bytes = nullptr;
    int32_t size = 0;
    const int32_t answer = plugin.suite.DoFeatureAlgorithmRequestProc(
        plugin.object, id, media, parameters.empty() ? nullptr : parameters.data(),
        static_cast<int32_t>(parameters.size()), &bytes, &size, host);
    VexluneFuzz::Report(id, answer, size);
    if (answer == 0 && bytes != nullptr && size > 0) {
        VexluneFuzz::WalkList(bytes, size);
        const uint8_t* p = static_cast<const uint8_t*>(bytes);
        result.assign(p, p + size);
    }
    return answer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    VexluneFuzz::InitialiseModule();
    ByteReader in(data, size);
    const uint8_t flags = in.U8();
    RawList parameters(in.Chunk());
    RawList format(in.Chunk());
    const int32_t frames = in.U8() % 4;
    const std::vector<uint8_t> pattern = in.Chunk();

    VexluneHost::HostMediaStore store;
    {
        Plugin faces(MORV::sMorvKwoUidFaces);
        const char* ids[2] = {MORV::sMorvKwoUidFaces, MORV::sMorvPimUidFaceList};
        PropertyListSuite* buffers[1] = {parameters.Suite()};
        // Sometimes fewer buffers than ids, as some hosts pass them.
        faces.suite.BeginFrameProcessingProc(faces.object, ids, 1 + (flags & 1), buffers, (flags & 2) != 0 ? 0 : 1);
        PropertyListSuite* formats[1] = {format.Suite()};
        const int32_t chosen = faces.suite.SelectFrameFormatProc(faces.object, formats, 1);
        const MORV::VexlunePlugin* plugin = static_cast<MORV::VexlunePlugin*>(faces.object);
        const int64_t width = plugin->GetFrameWidth();
        const int64_t height = plugin->GetFrameHeight();
        if (chosen == 0 && width >= 0 && height >= 0 && width * height * 4 <= kMaxFrameBytes) {
            std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4) + 16, 128);
            for (size_t i = 0; !pattern.empty() && i < pixels.size(); ++i)
                pixels[i] = static_cast<uint8_t>(pattern[i % pattern.size()] + i / pattern.size());
            for (int32_t i = 0; i < frames; ++i) {
                const MORV::RationalTime time(i, 25);
                const void* frame[1] = {pixels.data()};
                void* out[1] = {nullptr};
                int32_t outSize[1] = {0};
                faces.suite.ProcessFrameProc(faces.object, &time, 0, frame, &time, 0, 0, out, outSize);
                VexluneFuzz::Report("frame", 0, outSize[0]);
                if (out[0] != nullptr && outSize[0] > 0)
                    store.AddItem(MORV::sMorvKwoUidFaces, time, out[0], static_cast<size_t>(outSize[0]));
            }
        }
        faces.suite.EndFrameProcessingProc(faces.object);
    }
    // Blobs the host stored that no frame made.
    const int32_t blobs = in.U8() % 4;
    for (int32_t i = 0; i < blobs; ++i) {
        const std::vector<uint8_t> blob = in.Chunk();
        store.AddItem(MORV::sMorvKwoUidFaces, MORV::RationalTime(static_cast<int64_t>(in.U8()), 25), blob.data(),
                      blob.size());
    }
    store.SetParameters(MORV::sMorvKwoUidFaces, in.Chunk());

    VexluneHost::HostProgress progress;
    VexluneHost::HostServices services(store, &progress);
    std::vector<uint8_t> faceList;
    {
        Plugin list(MORV::sMorvPimUidFaceList);
        VexluneHost::HostMediaData media(store);
        Request(list, MORV::sMorvPimUidFaceList, media.Suite(), in.Chunk(), services.Suite(), faceList);
    }
    if ((flags & 4) != 0)
        faceList = in.Chunk(); // a face list the host stored from elsewhere
    store.SetResult(MORV::sMorvPimUidFaceList, {}, faceList);
    store.SetResult(MORV::sOxvPimUidSceneCuts, {}, in.Chunk());
    const std::vector<uint8_t> info = in.Chunk();
    store.AddItem(MORV::sMorvKwoUidBasicMediaInfo, MORV::RationalTime(0, 25), info.data(), info.size());
    store.SetItemDuration(MORV::sMorvKwoUidBasicMediaInfo, static_cast<double>(in.U8()) / 25.0);
    const uint8_t histogram[12] = {};
    store.AddItem(MORV::sOxvKwoUidHsvHistogram, MORV::RationalTime(0, 25), histogram, sizeof histogram);
    {
        Plugin grouping(MORV::sMorvZuUidFaceGrouping);
        VexluneHost::HostMediaData media(store);
        std::vector<uint8_t> tracks;
        Request(grouping, MORV::sMorvZuUidFaceGrouping, media.Suite(), in.Rest(), services.Suite(), tracks);
    }
    return 0;
}
