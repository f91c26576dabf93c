#include "host/tools/ImageFiles.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "MORVImageEncoding/source/DecodeLimits.h"
#include "MORVImageEncoding/source/ImageEncoding.h"
#include "host/tools/JpegSegments.h"
#include "host/tools/ToolFailure.h"

namespace VexluneHostTool {

namespace {

// Reads up to 4 bytes, lowest first: 18 00 in hex gives 24. Bytes past the end count as 0, so a
// header that is cut off gives a smaller number instead of a read out of range.
uint32_t Little(const std::vector<uint8_t>& b, size_t at, size_t bytes)
{
    uint32_t v = 0;
    for (size_t i = 0; i < bytes && at + i < b.size(); ++i)
        v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    return v;
}

uint32_t Big(const std::vector<uint8_t>& b, size_t at, size_t bytes)
{
    uint32_t v = 0;
    for (size_t i = 0; i < bytes && at + i < b.size(); ++i)
        v = (v << 8) | b[at + i];
    return v;
}

// The picture's size as the file's header gives it; false where it gives none.
bool ClaimedSize(const std::vector<uint8_t>& b, int32_t format, int64_t& width, int64_t& height)
{
    using namespace MORV::ImageEncoding;
    if (format == kImageFormatPNG && b.size() >= 24) {
        width = Big(b, 16, 4);
        height = Big(b, 20, 4);
        return true;
    }
    if (format == kImageFormatBMP && b.size() >= 26) {
        width = static_cast<int32_t>(Little(b, 18, 4));
        height = static_cast<int32_t>(Little(b, 22, 4));
        height = height < 0 ? -height : height;
        return true;
    }
    bool found = false;
    if (format == kImageFormatJPG)
        VisitJpegSegments(b.data(), b.size(), [&](uint8_t marker, const uint8_t* content, size_t size) {
            // A start of frame: every 0xC0 to 0xCF but the tables (C4, CC) and C8.
            if (marker < 0xC0 || marker > 0xCF || marker == 0xC4 || marker == 0xC8 || marker == 0xCC || size < 5)
                return false;
            height = (content[1] << 8) | content[2];
            width = (content[3] << 8) | content[4];
            found = true;
            return true;
        });
    return found;
}

bool StartsWith(const std::vector<uint8_t>& b, size_t at, const char* text)
{
    const size_t n = std::strlen(text);
    // The length is checked before memcmp reads. The text ends at its first zero byte, so a
    // signature containing one cannot be tested in full here.
    return b.size() >= at + n && std::memcmp(b.data() + at, text, n) == 0;
}

// What the bytes are when they are no image the codecs read, by their first
// bytes; "" when unknown.
std::string ForeignKind(const std::vector<uint8_t>& b)
{
    // An MP4 file starts with the 4-byte length of its first box, so the type stands at offset 4.
    if (StartsWith(b, 4, "ftyp"))
        return "an MP4 or QuickTime video";
    if (b.size() >= 4 && b[0] == 0x1A && b[1] == 0x45 && b[2] == 0xDF && b[3] == 0xA3)
        return "a Matroska or WebM video";
    // RIFF is a container shared by several formats; the tag at offset 8 tells AVI from WebP.
    if (StartsWith(b, 0, "RIFF") && StartsWith(b, 8, "AVI "))
        return "an AVI video";
    if (StartsWith(b, 0, "GIF8"))
        return "a GIF image";
    if (StartsWith(b, 0, "RIFF") && StartsWith(b, 8, "WEBP"))
        return "a WebP image";
    if (StartsWith(b, 0, "II*") || StartsWith(b, 0, "MM"))
        return "a TIFF image";
    return "";
}

} // namespace

std::string Extension(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder name: "a.b/c" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = path.substr(dot);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        throw Failure(kExitInput, "cannot read " + path + ": " + std::strerror(errno));
    struct stat info;
    // On Linux fopen can open a folder for reading and only the read fails, so this test gives the
    // clearer message.
    if (::fstat(::fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file);
        throw Failure(kExitInput, path + " is a folder");
    }
    // Read in pieces: pipes and devices have no size to ask for.
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (;;) {
        const size_t got = std::fread(buffer, 1, sizeof(buffer), file);
        // Tested before the insert, so the buffer never grows past the limit, even for an endless
        // pipe.
        if (bytes.size() + got > static_cast<size_t>(MORV::ImageEncoding::kMaxEncodedDataSize)) {
            std::fclose(file);
            throw Failure(kExitInput, path + " is too large for an image (over 1 GiB)");
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
        // A short read means the end or an error; ferror below tells which.
        if (got < sizeof(buffer))
            break;
    }
    const bool failed = std::ferror(file) != 0;
    // errno is saved first because fclose may overwrite it.
    const int error = errno;
    std::fclose(file);
    if (failed)
        throw Failure(kExitInput, "cannot read " + path + ": " + std::strerror(error));
    if (bytes.empty())
        throw Failure(kExitInput, path + " is empty");
    return bytes;
}

void DecodeImage(const std::vector<uint8_t>& bytes, const std::string& path, MORV::ImageBGRA32& image)
{
    using namespace MORV::ImageEncoding;
    RegisterCodecs();
    const int32_t size = static_cast<int32_t>(bytes.size());
    const int32_t format = DetectFormat(bytes.data(), size);
    if (format == kImageFormatUnknown) {
        const std::string kind = ForeignKind(bytes);
        if (kind.find("video") != std::string::npos)
            throw Failure(kExitInput, path + " is " + kind + ", which is not read: give videos as YUV4MPEG2, e.g. " +
                                          "ffmpeg -i VIDEO -f yuv4mpegpipe -pix_fmt yuv420p - | vexlune-host -");
        throw Failure(kExitInput, path + " is " + (kind.empty() ? "not" : kind + ", not") +
                                      " a BMP, JPEG or PNG image (nor a YUV4MPEG2 video or a folder of frames)");
    }
    // The codec's own text names source lines: the reasons below are the ones
    // a person can act on.
    if (format == kImageFormatBMP) {
        const uint32_t bits = Little(bytes, 28, 2);
        const uint32_t compression = Little(bytes, 30, 4);
        if ((bits != 24 && bits != 32) || (compression != 0 && compression != 3))
            throw Failure(kExitInput, path + " is a BMP of " + std::to_string(bits) + " bits per pixel" +
                                          (compression != 0 && compression != 3 ? ", compressed" : "") +
                                          ": only uncompressed 24- and 32-bit BMPs are read");
        if (static_cast<int32_t>(Little(bytes, 22, 4)) < 0)
            throw Failure(kExitInput, path + " is a top-down BMP (its height is negative): only bottom-up BMPs, " +
                                          "the usual kind, are read");
    }
    const std::string name = format == kImageFormatBMP ? "BMP" : format == kImageFormatPNG ? "PNG" : "JPEG";
    int64_t width = 0;
    int64_t height = 0;
    if (ClaimedSize(bytes, format, width, height) && !WithinDecodedPixelLimit(width, height))
        throw Failure(kExitInput, path + " is a " + name + " of " + std::to_string(width) + " x " +
                                      std::to_string(height) + " = " + std::to_string(width * height) +
                                      " pixels: over the limit of 2^26 = " + std::to_string(kMaxDecodedPixels) +
                                      " pixels (e.g. 8192 x 8192) a picture may have");
    const int32_t rc = Decode(image, bytes.data(), size, format, nullptr);
    if (rc == 0)
        return;
    if (rc == 13)
        throw Failure(kExitInput, "cannot decode " + path + ": the picture is too large for the memory");
    throw Failure(kExitInput, "cannot decode " + path + ": the " + name + " data is damaged, cut off or of a kind " +
                                  "the decoder does not read (code " + std::to_string(rc) + ")");
}

void BottomUpRows(const MORV::ImageBGRA32& image, std::vector<uint8_t>& bgra)
{
    const int32_t width = image.GetWidth();
    const int32_t height = image.GetHeight();
    // Widened before multiplying, so the byte count of a large picture does not overflow 32 bits.
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    bgra.resize(rowBytes * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        // Memory row y holds picture row height - 1 - y.
        const int32_t pictureRow = height - 1 - y;
        // With 3 rows, memory row 0 needs picture row 2: a bottom-up image has it at row 0, a
        // top-down one at row 2. Bottom-up images are thus copied in their own order and others
        // are turned over.
        const int32_t source = image.IsBottomUp() ? height - 1 - pictureRow : pictureRow;
        std::memcpy(&bgra[rowBytes * static_cast<size_t>(y)], image.GetRow(source), rowBytes);
    }
}

} // namespace VexluneHostTool
