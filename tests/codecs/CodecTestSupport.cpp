/*
 * Builds image files for the codec tests, decodes JPEGs independently of the code under test, and
 * records what that code logs. PNG and JPEG bytes come straight from libpng and libjpeg, while BMP
 * files and bare PNG chunks are assembled byte by byte. A fatal error inside either library jumps
 * back to the setjmp of the calling function, which frees the library state and throws
 * std::runtime_error. Captured log entries live in one process-wide list behind a mutex, so
 * constructing a LogCapture empties that list for everyone.
 */
#include "CodecTestSupport.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

#include <gtest/gtest.h>

namespace codectest {

namespace {

std::mutex gLogMutex;
std::vector<LogCapture::Entry> gEntries;

// Copies the fields out of the entry, so the pointer isn't needed after the return. The mutex
// isn't recursive: code that holds gLogMutex must not log through this callback.
int32_t Process(LogProcessorSuite*, const MORV::LogEntry* entry)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    gEntries.push_back({entry->mMessage, entry->mLevel, entry->mVerbosity});
    return 0;
}

LogProcessorSuite gSuite = {nullptr, Process};

// The suite has static storage, so the pointer handed out stays valid after a capture ends.
LogProcessorSuite* Getter()
{
    return &gSuite;
}

} // namespace

// Captures must not overlap: a second one would erase the first one's entries, and whichever ends
// first unhooks the getter for both.
LogCapture::LogCapture()
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    gEntries.clear();
    MORV::SetLogProcessorSuiteGetter(Getter);
}

// Leaves gEntries filled; the next constructor clears it.
LogCapture::~LogCapture()
{
    MORV::SetLogProcessorSuiteGetter(nullptr);
}

// Returns a snapshot taken under the lock, so callers can loop over it while more entries arrive.
std::vector<LogCapture::Entry> LogCapture::Entries() const
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    return gEntries;
}

size_t LogCapture::CountLevel(uint32_t level) const
{
    size_t count = 0;
    for (const Entry& e : Entries())
        count += e.level == level ? 1 : 0;
    return count;
}

// Level and text must match in the same entry. The level is compared for equality, not as a
// threshold.
bool LogCapture::Contains(uint32_t level, const std::string& text) const
{
    for (const Entry& e : Entries()) {
        if (e.level == level && e.message.find(text) != std::string::npos)
            return true;
    }
    return false;
}

std::vector<uint8_t> ReadTestFile(const std::string& name)
{
    // Binary mode keeps the bytes free of newline translation on platforms that do it.
    std::ifstream in(std::string(VEXLUNE_TESTDATA_DIR) + "/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing test file " + name);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

BGRA PicturePixel(const MORV::ImageBGRA32& image, int x, int yFromTop)
{
    // In a bottom-up image of height 600, yFromTop 0 reads row 599 and yFromTop 599 reads row 0.
    // Neither coordinate is range-checked here.
    const int row = image.IsBottomUp() ? image.GetHeight() - 1 - yFromTop : yFromTop;
    const uint8_t* p = image.GetRow(row) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

void ExpectPhotoDecoded(const MORV::ImageBGRA32& image, const Photo& photo)
{
    // The size checks are fatal because the pixel reads below rely on them. A fatal failure only
    // leaves this function; the calling test carries on.
    ASSERT_EQ(image.GetWidth(), photo.width) << photo.name;
    ASSERT_EQ(image.GetHeight(), photo.height) << photo.name;
    ASSERT_TRUE(image.IsBottomUp()) << photo.name;
    for (size_t i = 0; i < photo.count; ++i) {
        const PhotoPixel& p = photo.pixels[i];
        EXPECT_EQ(PicturePixel(image, p.x, p.y), (BGRA{p.b, p.g, p.r, 255}))
            << photo.name << " at " << p.x << "," << p.y;
    }
}

// ---- PNG ----

namespace {

// libpng calls this repeatedly with pieces of the file; the io pointer is the vector given to
// png_set_write_fn.
void PngWrite(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void PngFlush(png_structp) {}

} // namespace

// The rows aren't checked against the header: there must be spec.height of them, each long enough
// for its layout. A 16-bit RGB row of 3 pixels takes 18 bytes.
std::vector<uint8_t> MakePng(const PngSpec& spec)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error callbacks given, libpng's default handler jumps here, and setjmp then returns
    // nonzero.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write the test image");
    }
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // An incomplete last triple is dropped: 7 bytes give 2 colours.
    for (size_t i = 0; i + 2 < spec.palette.size(); i += 3)
        palette.push_back({spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!spec.paletteAlpha.empty())
        png_set_tRNS(png, info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()), nullptr);
    // All fields are filled in; libpng writes just those that suit the colour type: the index for
    // a palette, gray for grayscale, otherwise red, green and blue.
    if (spec.hasBackground) {
        png_color_16 bg;
        std::memset(&bg, 0, sizeof bg);
        bg.index = spec.bkgdIndex;
        bg.red = spec.bkgdRed;
        bg.green = spec.bkgdGreen;
        bg.blue = spec.bkgdBlue;
        bg.gray = spec.bkgdGray;
        png_set_bKGD(png, info, &bg);
    }
    png_write_info(png, info);
    if (spec.bitDepth == 16)
        png_set_swap(png); // the rows below hold 16-bit samples little endian
    std::vector<png_bytep> rows;
    // libpng takes non-const row pointers, hence the copy. It must outlive png_write_image, since
    // rows points into it.
    std::vector<std::vector<uint8_t>> copy = spec.rows;
    for (auto& r : copy)
        rows.push_back(r.data());
    // Also runs the seven Adam7 passes when the image is interlaced.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// ---- JPEG ----

namespace {

// pub must stay the first member: libjpeg knows only its address, and the exit handler casts that
// back to the whole struct.
struct TestJpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// libjpeg requires that error_exit doesn't return; its default handler would end the test process.
void TestJpegErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<TestJpegError*>(cinfo->err)->jump, 1);
}

} // namespace

std::vector<uint8_t> MakeJpeg(const std::vector<uint8_t>& samples, int width, int height, int components,
                              int inSpace, int jpegSpace, int quality, bool progressive)
{
    jpeg_compress_struct cinfo;
    TestJpegError err;
    // The error manager and the jump target are set before jpeg_create_compress, which can already
    // report an error.
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = TestJpegErrorExit;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        throw std::runtime_error("libjpeg could not write the test image");
    }
    jpeg_create_compress(&cinfo);
    // Starting from a null buffer, libjpeg allocates with malloc and grows the block as needed,
    // which is why it is released with free after copying.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = static_cast<J_COLOR_SPACE>(inSpace);
    // The defaults depend on in_color_space and choose a file colour space themselves, so
    // jpegSpace must be applied afterwards. The progressive script in turn depends on that final
    // colour space.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, static_cast<J_COLOR_SPACE>(jpegSpace));
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < height; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + static_cast<size_t>(y) * width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

std::vector<uint8_t> DecodeJpegRaw(const std::vector<uint8_t>& jpeg, int outSpace, int* width, int* height)
{
    jpeg_decompress_struct cinfo;
    TestJpegError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = TestJpegErrorExit;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        throw std::runtime_error("libjpeg could not read the test image");
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Must sit between reading the header, which sets a default output space, and starting the
    // decompression, which fixes the output layout.
    cinfo.out_color_space = static_cast<J_COLOR_SPACE>(outSpace);
    jpeg_start_decompress(&cinfo);
    const size_t stride = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
    std::vector<uint8_t> out(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    *width = static_cast<int>(cinfo.output_width);
    *height = static_cast<int>(cinfo.output_height);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

// ---- BMP ----

std::vector<uint8_t> MakeBmp(int32_t width, int32_t height, uint16_t bitCount, uint32_t fileSize,
                             const std::vector<uint8_t>& pixelBytes, uint16_t planes, uint32_t compression)
{
    // 14 bytes of file header plus 40 of info header; fields not written below stay zero.
    std::vector<uint8_t> out(54 + pixelBytes.size(), 0);
    std::copy(pixelBytes.begin(), pixelBytes.end(), out.begin() + 54);
    // Little endian whatever the host: 54 becomes 36 00 00 00.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto put16 = [&](size_t at, uint16_t v) {
        out[at] = static_cast<uint8_t>(v);
        out[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    out[0] = 'B';
    out[1] = 'M';
    // Stored as given, not derived from the vector, so a test can claim a size the file doesn't
    // have.
    put32(2, fileSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    // A negative height keeps its two's complement bits: -2 is stored as FE FF FF FF.
    put32(22, static_cast<uint32_t>(height));
    put16(26, planes);
    put16(28, bitCount);
    put32(30, compression);
    return out;
}

// The chunk bytes of a PNG: length, type, data, CRC.
void AppendChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    // The length counts the data alone, not type or CRC, and is big endian: 8 bytes give 00 00 00
    // 08.
    const uint32_t n = static_cast<uint32_t>(data.size());
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    // The CRC covers type and data but not the length, so those two are gathered first. type must
    // have at least four characters.
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : body) {
        crc ^= b;
        // Bitwise CRC-32, low bit first. The subtraction yields a mask of all ones when the low
        // bit is set and zero otherwise, so the polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
}

std::vector<uint8_t> HeaderOnlyPng(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    for (uint32_t v : {width, height})
        for (int i = 3; i >= 0; --i)
            ihdr.push_back(static_cast<uint8_t>(v >> (8 * i)));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA
    AppendChunk(out, "IHDR", ihdr);
    AppendChunk(out, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    AppendChunk(out, "IEND", {});
    return out;
}

} // namespace codectest
