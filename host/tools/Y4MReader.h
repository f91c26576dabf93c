// Reads a YUV4MPEG2 stream of 8-bit 4:2:0 frames (as ffmpeg writes it with
// -f yuv4mpegpipe) and hands out its frames as BGRA, converted with the
// BT.601 limited-range matrix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/tools/StreamBytes.h"

namespace VexluneHostTool {

class Y4MReader {
public:
    // Largest accepted side of a frame, and largest frame in pixels.
    static constexpr int32_t kMaxSide = 16384;
    static constexpr int64_t kMaxPixels = 64LL * 1024 * 1024;
    // The accepted frame rates, in frames per second (those --fps takes for
    // a folder): a frame lasts between 1 ms and 1000 s, which the times of
    // the module's records tell apart.
    static constexpr double kMinRate = 0.001;
    static constexpr double kMaxRate = 1000.0;

    Y4MReader();
    ~Y4MReader();
    Y4MReader(const Y4MReader&) = delete;
    Y4MReader& operator=(const Y4MReader&) = delete;

    // Opens the file and reads its header; false with a reason otherwise.
    bool Open(const std::string& path, std::string& error);
    // Reads the header from an open stream (a file, a pipe, the standard
    // input), read once from start to end and never sought. consumed holds
    // the bytes of the header a caller already read to recognise the
    // stream; name names the stream in messages. The reader closes the
    // stream when it owns it. The stream's stdio buffer must be empty
    // (StreamBytes).
    bool Open(FILE* stream, bool owned, const std::string& name, const std::string& consumed, std::string& error);
    // The same from the bytes of a stream, read on from where they are; a
    // stop that ends the wait for the header fails the opening.
    bool Open(std::unique_ptr<StreamBytes> bytes, const std::string& name, const std::string& consumed,
              std::string& error);

    int32_t Width() const { return mWidth; }
    int32_t Height() const { return mHeight; }
    // The frame rate of the header (25:1 when it names none).
    int64_t RateNumerator() const { return mRateNum; }
    int64_t RateDenominator() const { return mRateDen; }
    // The frames the file's size leaves room for after the header, when
    // every frame header is a bare "FRAME" line (0 when unknown, as for a
    // pipe).
    int64_t EstimatedFrameCount() const { return mEstimatedFrames; }
    // The bytes of one frame's planes.
    int64_t FrameBytes() const;

    // The next frame as BGRA rows, the top of the picture in the last row
    // (bottomUp). 1: a frame was read; 0: the stream ended cleanly;
    // -1: a damaged frame header (error says why); -2: the stream ended
    // inside the frame (error says how many bytes of it came); -3: the
    // stream's stop flag ended a wait for data (the frame begun, if any, is
    // dropped).
    int32_t ReadFrame(std::vector<uint8_t>& bgra, bool bottomUp, std::string& error);

private:
    bool ReadLine(std::string& line, size_t limit);

    std::unique_ptr<StreamBytes> mBytes;
    int32_t mWidth;
    int32_t mHeight;
    int64_t mRateNum;
    int64_t mRateDen;
    int64_t mEstimatedFrames;
    std::vector<uint8_t> mPlanes;
};

// The first bytes of every YUV4MPEG2 stream, and whether bytes start so.
constexpr size_t kY4MMagicSize = 10;
bool IsY4MMagic(const char* bytes, size_t size);

// One YUV pixel to B, G, R (BT.601, limited range, rounded and clamped).
void YuvToBgr(int32_t y, int32_t u, int32_t v, uint8_t* bgr);

} // namespace VexluneHostTool
