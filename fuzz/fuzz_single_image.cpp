// The single-image request through the module's exports, as a host makes it: the parameter
// list's bytes as the input gives them (first byte even), or a list built from the input
// (first byte odd) with every known key left out, given its own type with an edge value, or
// given a wrong type, then deep nesting, many entries and long strings, and the rest of the
// input as the image (encoded, or raw pixels of the stated size). The models the request finds
// are the fuzz folder's tiny ones.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "MORVFoundation/public/PropertyList.h"
#include "MORVPlugin/api/source/PluginAPI.h"
#include "host/source/HostMediaStore.h"
#include "host/source/HostParameters.h"
#include "host/source/HostProgress.h"
#include "host/source/HostServices.h"

using VexluneFuzz::ByteReader;

namespace {

const char kLite[] = "zelbrin.vantrel.morv.zu.vexlune.lite";

enum class Kind { kInt, kDouble, kBool, kString };
struct Key {
    const char* name;
    Kind kind;
};
const Key kKeys[] = {
    {"DetectorType", Kind::kString},        {"CacheDetectorData", Kind::kBool},
    {"FilterType", Kind::kString},          {"FilterFalsePositives", Kind::kBool},
    {"ScaleImage", Kind::kBool},            {"PreferredWidth", Kind::kInt},
    {"PreferredHeight", Kind::kInt},        {"PadImage", Kind::kBool},
    {"RotationStepAngleDeg", Kind::kDouble}, {"RotationStepMaxCount", Kind::kInt},
    {"RotationStopOnFirstHit", Kind::kBool}, {"RotationThreads", Kind::kInt},
    {"ResponseModifier", Kind::kDouble},    {"RotateImageByDeg", Kind::kDouble},
    {"ImageOriginBottomLeft", Kind::kBool},  {"Width", Kind::kInt},
    {"Height", Kind::kInt},
};
const char* const kNames[] = {"Detector1.bin", "Detector2.bin", "Detector3.bin", "FilterDetector1.bin",
                              "", "missing.bin", "../Detector1.bin", "Detector1.xml"};

std::string Text(ByteReader& in)
{
    const uint8_t pick = in.U8();
    if (pick < 160)
        return kNames[pick % (sizeof kNames / sizeof kNames[0])];
    if (pick < 200)
        return std::string(static_cast<size_t>(in.U16()) + 1, static_cast<char>('A' + pick % 26)); // long
    const std::vector<uint8_t> bytes = in.Bytes(in.U8() % 32);
    std::string text(bytes.begin(), bytes.end());
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    return text;
}

void AddValue(MORV::PropertyList& list, Kind kind, ByteReader& in)
{
    switch (kind) {
    case Kind::kInt:
        list.AddSInt32(VexluneFuzz::EdgeInt(in));
        break;
    case Kind::kDouble:
        list.AddFloat64(VexluneFuzz::EdgeDouble(in));
        break;
    case Kind::kBool:
        list.AddBool((in.U8() & 1) != 0);
        break;
    case Kind::kString:
        list.AddString(Text(in).c_str());
        break;
    }
}

std::vector<uint8_t> BuiltRequest(ByteReader& in)
{
    MORV::PropertyList list;
    for (const Key& key : kKeys) {
        const uint8_t how = in.U8() % 4;
        if (how == 0)
            continue; // left out
        list.AddKey(key.name);
        if (how == 3) {
            AddValue(list, static_cast<Kind>(in.U8() % 4), in); // any type, often the wrong one
        } else if (how == 2 && (in.U8() & 1) != 0) {
            list.BeginNode(); // a container where a value belongs
            AddValue(list, key.kind, in);
            list.EndNode();
        } else {
            AddValue(list, key.kind, in);
        }
    }
    const uint8_t extras = in.U8();
    if ((extras & 1) != 0) { // deep nesting
        const int32_t depth = 1 + in.U16() % 400;
        list.AddKey("Nested");
        for (int32_t i = 0; i < depth; ++i)
            list.BeginNode();
        list.AddSInt32("DetectorType", 1);
        for (int32_t i = 0; i < depth; ++i)
            list.EndNode();
    }
    if ((extras & 2) != 0) { // many entries
        const int32_t count = in.U16() % 5000;
        for (int32_t i = 0; i < count; ++i)
            list.AddSInt32(("k" + std::to_string(i)).c_str(), i);
    }
    if ((extras & 4) != 0) { // a long key
        list.AddKey(std::string(static_cast<size_t>(in.U16()) + 1, 'K').c_str());
        list.AddBool(true);
    }
    const std::vector<uint8_t> image = in.Rest();
    return VexluneHost::ListWithBinary(list, "ImageData", image.data(), image.size());
}

// Keys a host only sets for its own purposes: an address of pixels in the host's memory, and
// debug images written to disk. The module cannot check an address; the fuzzer must not make
// one up.
bool NamesHostOnlyKey(const std::vector<uint8_t>& bytes)
{
    for (const char* key : {"ImageDataPtr", "GenerateDebugOutput"}) {
        const size_t n = std::strlen(key);
        for (size_t i = 0; i + n <= bytes.size(); ++i)
            if (std::memcmp(bytes.data() + i, key, n) == 0)
                return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    VexluneFuzz::InitialiseModule();
    ByteReader in(data + 1, size - 1);
    const std::vector<uint8_t> request = (data[0] & 1) != 0 ? BuiltRequest(in) : in.Rest();
    if (NamesHostOnlyKey(request))
        return 0;

    void* plugin = nullptr;
    if (WPluginFactoryCreate_1(kLite, &plugin) != 0 || plugin == nullptr)
        __builtin_trap();
    PluginSuite suite{};
    WPluginGetSuite_1(0, plugin, &suite);
    VexluneHost::HostMediaStore store;
    VexluneHost::HostProgress progress;
    VexluneHost::HostServices services(store, &progress);
    void* result = nullptr;
    int32_t resultSize = 0;
    const int32_t answer = suite.DoFeatureAlgorithmRequestProc(
        plugin, kLite, nullptr, request.empty() ? nullptr : request.data(), static_cast<int32_t>(request.size()),
        &result, &resultSize, (data[0] & 2) != 0 ? services.Suite() : nullptr);
    VexluneFuzz::Report("single image", answer, resultSize);
    if (answer == 0)
        VexluneFuzz::WalkList(result, resultSize);
    WPluginFactoryDestroy_1(plugin);
    return 0;
}
