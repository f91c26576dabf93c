// The host tool's YUV4MPEG2 reader: the input written as a file, opened, and its frames read
// in both row orders until the stream ends or fails.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "host/tools/Y4MReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 22))
        return 0;
    const std::string path = VexluneFuzz::TempPath("stream.y4m");
    if (!VexluneFuzz::WriteFile(path, data, size))
        return 0;
    VexluneHostTool::Y4MReader reader;
    std::string error;
    if (!reader.Open(path, error))
        return 0;
    std::vector<uint8_t> bgra;
    for (int32_t frame = 0; frame < 64; ++frame) {
        if (reader.ReadFrame(bgra, (frame & 1) != 0, error) != 1)
            break;
        if (bgra.size() != static_cast<size_t>(reader.Width()) * reader.Height() * 4)
            __builtin_trap();
    }
    return 0;
}
