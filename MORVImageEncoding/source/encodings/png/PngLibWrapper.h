#pragma once

#include <cstdint>

// The PNG library behind the PNG decoder: reading from memory, logging of the library's
// errors and warnings, 8-bit B, G, R, A output whatever the file holds, bottom-up rows and the
// blend against the file's background colour.
namespace MORV {
namespace ImageEncoding {
namespace PngLibWrapper {

// True when the first min(size, 8) bytes agree with the PNG signature (size 0 is refused).
bool MatchesSignature(const void* data, int32_t size);

// Reads the header of the PNG in (data, size). Answers 0 and hands out a decode state in
// *state, or -1 (no state is handed out). pitch is width x 4.
int ReadHeader(const void* data, int32_t size, uint32_t* width, uint32_t* height, uint32_t* pitch,
               void** state);

// Decodes into pixels (bufferSize bytes, rows width x 4 bytes apart, bottom row first). Answers
// 0 or -1.
int Decode(const void* data, int32_t size, void* pixels, int32_t bufferSize, void* state);

// Destroys the library's structures of a decode state and frees it; a null state is ignored.
void ReleaseState(void** state);

} // namespace PngLibWrapper
} // namespace ImageEncoding
} // namespace MORV
