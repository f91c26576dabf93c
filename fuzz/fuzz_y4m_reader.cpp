// The host tool's YUV4MPEG2 reader: the input read as a file (opened by path) and as a stream
// read once from start to end (as from a pipe), its frames read in both row orders until the
// stream ends or fails.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "host/tools/Y4MReader.h"

namespace {

void ReadFrames(VexluneHostTool::Y4MReader& reader)
{
    std::string error;
    std::vector<uint8_t> bgra;
    for (int32_t frame = 0; frame < 64; ++frame) {
        if (reader.ReadFrame(bgra, (frame & 1) != 0, error) != 1)
            break;
        if (bgra.size() != static_cast<size_t>(reader.Width()) * reader.Height() * 4)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 22))
        return 0;
    const std::string path = VexluneFuzz::TempPath("stream.y4m");
    if (!VexluneFuzz::WriteFile(path, data, size))
        return 0;
    std::string error;
    {
        VexluneHostTool::Y4MReader reader;
        if (reader.Open(path, error))
            ReadFrames(reader);
    }
    FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream != nullptr) {
        VexluneHostTool::Y4MReader reader;
        if (reader.Open(stream, true, "fuzz input", std::string(), error))
            ReadFrames(reader);
    }
    return 0;
}
