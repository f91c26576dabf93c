/*
 * Builds filter files in memory first and puts them on disk in a second step, so a test can cut or
 * extend the bytes in between. A folder that cannot be made or an image that cannot be sized ends
 * in an exception.
 */
#include "FeatureTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <ftw.h>
#include <unistd.h>

namespace FeatureTests {

namespace {

// A non-zero result stops the walk, so an entry that cannot be removed leaves the rest in place.
// FTW_DEPTH brings contents before their folder, which remove needs, as it takes a folder when it
// is empty.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return ::remove(path);
}

} // namespace

ScratchFolder::ScratchFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vexlune-features-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    mPath = buffer.data();
}

ScratchFolder::~ScratchFolder()
{
    ::nftw(mPath.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void AppendU32(std::vector<uint8_t>& out, uint32_t v)
{
    // Shifts fix the byte order whatever the host uses: 2774 becomes D6 0A 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void AppendF32(std::vector<uint8_t>& out, float v)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    AppendU32(out, bits);
}

void AppendF64(std::vector<uint8_t>& out, double v)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

std::vector<uint8_t> FilterFileBytes(const std::vector<float>& weights, double threshold)
{
    std::vector<uint8_t> out;
    // The file takes 4 + 4 * N + 8 bytes, so 11108 for 2774 weights.
    AppendU32(out, static_cast<uint32_t>(weights.size()));
    for (float w : weights)
        AppendF32(out, w);
    AppendF64(out, threshold);
    return out;
}

void FillImage(MORV::ImageBGRA32& image, int32_t width, int32_t height,
               const std::function<uint32_t(int32_t x, int32_t y)>& pixel)
{
    if (!image.Resize(width, height))
        throw std::runtime_error("Resize failed");
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = image.GetRow(y);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t v = pixel(x, y);
            std::memcpy(row + 4 * x, &v, 4);
        }
    }
}

uint32_t PixelAt(const MORV::ImageBGRA32& image, int32_t x, int32_t y)
{
    uint32_t v = 0;
    std::memcpy(&v, image.GetRow(y) + 4 * x, 4);
    return v;
}

} // namespace FeatureTests
