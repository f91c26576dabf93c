/*
 * Turns a YUV4MPEG2 byte stream into BGRA frames. The Open overloads funnel into the last one,
 * which takes over the stream, parses the header line and keeps the size and rate. Each ReadFrame
 * call then takes one FRAME line and one block of planes from where the previous call stopped, and
 * converts the pixels through YuvToBgr. Nothing seeks back, so Open must succeed first and the
 * frames come strictly in order.
 */
#include "host/tools/Y4MReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <sys/stat.h>

namespace VexluneHostTool {

namespace {

constexpr size_t kMaxHeaderLine = 4096;

// A positive decimal number of at most 9 digits filling the whole text.
bool ParsePositive(const std::string& text, int64_t& out)
{
    // Nine digits keep the value below 10^9, so neither the sum here nor a later width * height
    // can overflow int64_t. Signs and spaces are refused, leading zeros are not.
    if (text.empty() || text.size() > 9)
        return false;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value <= 0)
        return false;
    out = value;
    return true;
}

uint8_t Clamp8(int32_t v)
{
    return static_cast<uint8_t>(std::min(255, std::max(0, v)));
}

} // namespace

bool IsY4MMagic(const char* bytes, size_t size)
{
    return size >= kY4MMagicSize && std::memcmp(bytes, "YUV4MPEG2 ", kY4MMagicSize) == 0;
}

void YuvToBgr(int32_t y, int32_t u, int32_t v, uint8_t* bgr)
{
    // Coefficients times 1024; + 512 rounds the shift.
    const int32_t c = 1192 * (y - 16);
    const int32_t d = u - 128;
    const int32_t e = v - 128;
    // Strong chroma can push a sum below 0 or above 255, so each channel is clamped before it is
    // narrowed to a byte.
    bgr[0] = Clamp8((c + 2066 * d + 512) >> 10);
    bgr[1] = Clamp8((c - 401 * d - 833 * e + 512) >> 10);
    bgr[2] = Clamp8((c + 1634 * e + 512) >> 10);
}

// 25:1 remains the rate when the header has no F token; an estimate of 0 means that the frame
// count is unknown.
Y4MReader::Y4MReader() : mWidth(0), mHeight(0), mRateNum(25), mRateDen(1), mEstimatedFrames(0) {}

Y4MReader::~Y4MReader() = default;

int64_t Y4MReader::FrameBytes() const
{
    const int64_t w = mWidth;
    const int64_t h = mHeight;
    // The chroma sides round up for odd sizes: 5 x 3 gives 15 + 2 * 3 * 2 = 27 bytes.
    return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
}

// Takes the newline from the stream without storing it. On false, line keeps what was read so far,
// which ReadFrame uses to tell a clean end from a cut header.
bool Y4MReader::ReadLine(std::string& line, size_t limit)
{
    line.clear();
    for (;;) {
        const int c = mBytes->Get();
        if (c == EOF)
            return false;
        if (c == '\n')
            return true;
        if (line.size() >= limit)
            return false;
        line.push_back(static_cast<char>(c));
    }
}

bool Y4MReader::Open(const std::string& path, std::string& error)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    return Open(file, true, path, "", error);
}

bool Y4MReader::Open(FILE* stream, bool owned, const std::string& path, const std::string& consumed,
                     std::string& error)
{
    return Open(std::make_unique<StreamBytes>(stream, owned, nullptr), path, consumed, error);
}

bool Y4MReader::Open(std::unique_ptr<StreamBytes> bytes, const std::string& path, const std::string& consumed,
                     std::string& error)
{
    mBytes = std::move(bytes);
    std::string header;
    // consumed is what the caller already took from the stream to recognise it. A newline in it
    // means the header line ended there, so no further line is read and the header is refused.
    const bool complete = consumed.find('\n') == std::string::npos && ReadLine(header, kMaxHeaderLine);
    // Checked before the format, or an interrupted read would be reported as a file of the wrong
    // kind.
    if (mBytes->Stopped()) {
        error = "the reading of " + path + " was stopped before its header was complete";
        return false;
    }
    header = consumed + header;
    if (!complete || !IsY4MMagic(header.data(), header.size())) {
        error = path + " is not a YUV4MPEG2 file";
        return false;
    }
    int64_t width = 0;
    int64_t height = 0;
    // Starts just after the 10 characters of the magic. In "YUV4MPEG2 W640 H480" the first token
    // spans 10 to 13 and the next starts at 15. Doubled spaces give empty tokens, skipped before
    // token[0] is looked at.
    size_t at = 10;
    while (at < header.size()) {
        size_t end = header.find(' ', at);
        if (end == std::string::npos)
            end = header.size();
        const std::string token = header.substr(at, end - at);
        at = end + 1;
        if (token.empty())
            continue;
        const std::string value = token.substr(1);
        switch (token[0]) {
        case 'W':
            if (!ParsePositive(value, width)) {
                error = "bad frame width in the header of " + path;
                return false;
            }
            break;
        case 'H':
            if (!ParsePositive(value, height)) {
                error = "bad frame height in the header of " + path;
                return false;
            }
            break;
        case 'F': {
            const size_t colon = value.find(':');
            int64_t num = 0;
            int64_t den = 0;
            if (colon == std::string::npos || !ParsePositive(value.substr(0, colon), num) ||
                !ParsePositive(value.substr(colon + 1), den)) {
                error = "bad frame rate in the header of " + path;
                return false;
            }
            // The quotient is what must be in range, for either part alone may have nine digits;
            // 30000:1001 gives about 29.97.
            const double rate = static_cast<double>(num) / static_cast<double>(den);
            if (rate < kMinRate || rate > kMaxRate) {
                error = "the frame rate F" + value + " in the header of " + path + " is outside 0.001 to 1000 " +
                        "frames per second";
                return false;
            }
            mRateNum = num;
            mRateDen = den;
            break;
        }
        case 'C':
            // These variants share the same plane sizes and differ in where chroma is sited, which
            // the conversion ignores. A header without a C token is read as 4:2:0 too.
            if (value != "420" && value != "420jpeg" && value != "420paldv" && value != "420mpeg2") {
                error = "unsupported colour space C" + value + " in " + path + " (8-bit 4:2:0 only)";
                return false;
            }
            break;
        case 'I':
            if (value != "p" && value != "?") {
                error = "interlaced frames are not supported (" + path + ")";
                return false;
            }
            break;
        default: // aspect, extensions
            break;
        }
    }
    if (width == 0 || height == 0) {
        error = "the header of " + path + " gives no frame size";
        return false;
    }
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels) {
        error = "frames of " + std::to_string(width) + " x " + std::to_string(height) + " are too large";
        return false;
    }
    mWidth = static_cast<int32_t>(width);
    mHeight = static_cast<int32_t>(height);
    struct stat info;
    const int64_t start = mBytes->Position();
    // Only a regular file has a size to estimate from; for a pipe the estimate stays 0.
    if (start >= 0 && ::fstat(::fileno(mBytes->File()), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > start) {
        // The 6 bytes are "FRAME" and its newline. Parameters on a frame line make it longer, so
        // the count is only an estimate. For 640 x 480 a frame takes 6 + 307200 + 153600 = 460806
        // bytes.
        const int64_t frameBytes = 6 + width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2);
        mEstimatedFrames = (static_cast<int64_t>(info.st_size) - start) / frameBytes;
    }
    return true;
}

// Answers 1 for a frame, 0 at a clean end, -1 for damage or a read error, -2 when the stream ends
// inside a frame and -3 when stopped; error is left untouched for 0 and -3.
int32_t Y4MReader::ReadFrame(std::vector<uint8_t>& bgra, bool bottomUp, std::string& error)
{
    if (!mBytes || mBytes->File() == nullptr) {
        error = "no stream is open";
        return -1;
    }
    std::string line;
    const bool lineRead = ReadLine(line, kMaxHeaderLine);
    if (mBytes->Stopped())
        return -3;
    if (!lineRead) {
        if (line.empty() && mBytes->AtEnd())
            return 0;
        // A beginning of "FRAME" cut off by the end, such as "FRA", counts as truncation; "XYZ"
        // there counts as damage.
        if (mBytes->AtEnd() && std::string("FRAME").compare(0, line.size(), line) == 0) {
            error = "the stream ends inside a frame header";
            return -2;
        }
        error = "damaged frame header";
        return -1;
    }
    // Parameters after a space are accepted and ignored, but a longer word such as "FRAMES" is
    // refused.
    if (line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' ')) {
        error = "damaged frame header";
        return -1;
    }
    const size_t w = static_cast<size_t>(mWidth);
    const size_t h = static_cast<size_t>(mHeight);
    const size_t cw = (w + 1) / 2;
    const size_t ch = (h + 1) / 2;
    const size_t lumaBytes = w * h;
    const size_t chromaBytes = cw * ch;
    mPlanes.resize(lumaBytes + 2 * chromaBytes);
    const size_t got = mBytes->Read(mPlanes.data(), mPlanes.size());
    if (got != mPlanes.size()) {
        // A stop also makes the read short, so it is ruled out before the shortage is called an
        // error or a truncation.
        if (mBytes->Stopped())
            return -3;
        error = mBytes->Failed() ? std::string("read error: ") + std::strerror(mBytes->ErrorNumber())
                                 : "the stream ends inside the frame, after " + std::to_string(got) + " of its " +
                                       std::to_string(mPlanes.size()) + " bytes";
        return mBytes->Failed() ? -1 : -2;
    }
    const uint8_t* yPlane = mPlanes.data();
    const uint8_t* uPlane = yPlane + lumaBytes;
    const uint8_t* vPlane = uPlane + chromaBytes;
    bgra.resize(lumaBytes * 4);
    for (size_t y = 0; y < h; ++y) {
        // Bottom-up output mirrors the rows: with h = 3, source row 0 lands in row 2.
        uint8_t* row = &bgra[(bottomUp ? h - 1 - y : y) * w * 4];
        for (size_t x = 0; x < w; ++x) {
            // Each 2 x 2 block of pixels shares one chroma sample, without interpolation. For w =
            // 5, cw is 3, and the pixel x = 4, y = 3 uses sample 1 * 3 + 2 = 5.
            const size_t c = (y / 2) * cw + x / 2;
            YuvToBgr(yPlane[y * w + x], uPlane[c], vPlane[c], row + 4 * x);
            row[4 * x + 3] = 255;
        }
    }
    return 1;
}

} // namespace VexluneHostTool
