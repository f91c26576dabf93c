#pragma once

#include <cstdint>

// The JPEG library behind the JPEG codec: in-memory source and destination managers, error
// and message hooks that log instead of printing or exiting, BGRA <-> RGB/CMYK conversion and
// the bottom-up row order of MORV::ImageBGRA32.
namespace MORV {
namespace ImageEncoding {
namespace JpegLibWrapper {

// Reads the header of the JPEG in (data, size). Answers 0 and hands out a decode state in
// *state, or -1 (no state is handed out after a library error; after a library warning the
// state is handed out and -1 answered). pitch is width x 4.
int ReadHeader(const void* data, int32_t size, uint32_t* width, uint32_t* height, uint32_t* pitch,
               void** state);

// Decodes into pixels (bufferSize bytes, rows width x 4 bytes apart, bottom row first).
// Answers 0, -1 after a library error or warning, -2 when the buffer is too small.
int Decode(const void* data, int32_t size, void* pixels, int32_t bufferSize, void* state);

// Destroys the library object of a decode state and frees it; a null state is ignored.
void ReleaseState(void** state);

// Compresses BGRA pixels (rows rowBytes apart; bottomUp: row 0 is the bottom row of the
// picture) at the given quality into (buffer, capacity). Answers 0, the number of bytes that
// did not fit (positive), or -1 after a library error or for unusable arguments; *written
// (when given) receives the bytes stored in the buffer.
int Encode(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes, bool bottomUp,
           int quality, void* buffer, int32_t capacity, int32_t* written);

} // namespace JpegLibWrapper
} // namespace ImageEncoding
} // namespace MORV
