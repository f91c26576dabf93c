// Shared pieces of the face-feature tests: a scratch folder, files written
// byte by byte, and images filled from a function.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "MORVFoundation/public/ImageBGRA32.h"

namespace FeatureTests {

// A fresh folder under the test temporary folder, removed with its files at
// destruction.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return mPath; }
    std::string File(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Little-endian appenders.
void AppendU32(std::vector<uint8_t>& out, uint32_t v);
void AppendF32(std::vector<uint8_t>& out, float v);
void AppendF64(std::vector<uint8_t>& out, double v);

// A filter file: N, the weights, the threshold.
std::vector<uint8_t> FilterFileBytes(const std::vector<float>& weights, double threshold);

// Fills an owned image of width x height; pixel(x, y) gives the BGRA word
// (blue in bits 0..7) of column x of memory row y.
void FillImage(MORV::ImageBGRA32& image, int32_t width, int32_t height,
               const std::function<uint32_t(int32_t x, int32_t y)>& pixel);
// The BGRA word of a pixel.
uint32_t PixelAt(const MORV::ImageBGRA32& image, int32_t x, int32_t y);

} // namespace FeatureTests
