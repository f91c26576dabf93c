// vexlune-bigpicture WIDTH HEIGHT OUT.png [PHOTO]
// A large PNG made of a test photo (scaled, its aspect kept, to cover the
// size, its middle kept), for measuring what a request on a large picture
// uses. Such files are made when measuring, never kept in the repository.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchImage.h"
#include "commandline/ToolCommandLine.h"

using namespace VexluneBench;

namespace {

const char kDescription[] =
    "vexlune-bigpicture: writes an RGB PNG of WIDTH x HEIGHT made of the photo (default: the\n"
    "Solvay photo of the test data), scaled to cover the size.";

// The frame's BGRA rows (top of the picture last) as RGB rows, top first.
bool WritePng(const std::string& path, const std::vector<uint8_t>& bgra, int width, int height)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = bgra.data() + static_cast<size_t>(height - 1 - y) * width * 4;
        for (int x = 0; x < width; ++x) {
            row[3 * x + 0] = in[4 * x + 2];
            row[3 * x + 1] = in[4 * x + 1];
            row[3 * x + 2] = in[4 * x + 0];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    VexluneCommandLine::ToolCommandLine app(kDescription, "vexlune-bigpicture");
    int width = 0, height = 0;
    std::string out, photoArgument;
    app.AddNumber("WIDTH", width, "the picture's width", 1, 65536)->required();
    app.AddNumber("HEIGHT", height, "the picture's height", 1, 65536)->required();
    app.add_option("OUT", out, "the PNG file to write")->required()->type_name("");
    app.add_option("PHOTO", photoArgument, "the photo it is made of")->type_name("");
    if (const int done = app.ParseOrAnswer(argc, argv); done >= 0)
        return done;
    const std::string photoPath =
        !photoArgument.empty() ? photoArgument : std::string(VEXLUNE_TESTDATA_DIR) + "/solvay_1927.png";
    RgbImage photo;
    std::string error;
    if (!loadRgbImage(photoPath, photo, error)) {
        std::fprintf(stderr, "vexlune-bigpicture: %s\n", error.c_str());
        return 1;
    }
    if (!WritePng(out, videoFrame(photo, width, height, 0, 0), width, height)) {
        std::fprintf(stderr, "vexlune-bigpicture: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
