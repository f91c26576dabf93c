// Writes the seeds of the fuzz targets into the corpus folder named on the command line: the
// tiny detector models (the search tests' pattern model: four features, three scales) in both
// encodings, the filter files, and single-image and per-frame requests over the pattern. Run
// by hand when a format changes; the outputs are kept in fuzz/corpus (the tiny model also in
// fuzz/models).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MORVFoundation/public/PropertyList.h"
#include "commandline/ToolCommandLine.h"
#include "host/source/HostParameters.h"
#include "tests/detection_search/SearchTestSupport.h"
#include "tests/grouping/GroupingLists.h"

namespace {

void Append(std::vector<uint8_t>& out, const void* bytes, size_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    out.insert(out.end(), p, p + n);
}

// The filter file: u32 weight count, the weights as f32, the threshold as f64 (little endian).
void WriteFilter(const std::string& path, uint32_t count, float weight, double threshold)
{
    std::vector<uint8_t> out;
    Append(out, &count, 4);
    for (uint32_t i = 0; i < count; ++i)
        Append(out, &weight, 4);
    Append(out, &threshold, 8);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                static_cast<std::streamsize>(out.size()));
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// BGRA rows of a gray picture with the detector's pattern drawn in it.
std::vector<uint8_t> PatternPixels(int32_t width, int32_t height, int32_t x, int32_t y, int32_t side)
{
    SearchTest::RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(width) * height * 3, 110);
    SearchTest::drawPattern(image, x, y, side);
    std::vector<uint8_t> bgra;
    for (size_t i = 0; i < image.pixels.size(); i += 3)
        bgra.insert(bgra.end(), {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], 255});
    return bgra;
}

std::vector<uint8_t> Bytes(const MORV::PropertyList& list)
{
    return grouping_lists::BytesOf(list);
}

void AppendChunk(std::vector<uint8_t>& out, const std::vector<uint8_t>& chunk)
{
    const uint16_t n = static_cast<uint16_t>(chunk.size());
    out.push_back(static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.insert(out.end(), chunk.begin(), chunk.begin() + n);
}

// Raw-bytes requests (first byte 0) of the single-image target.
void WriteSingleImageSeeds(const std::string& folder)
{
    const std::vector<uint8_t> pixels = PatternPixels(96, 72, 24, 12, 48);
    MORV::PropertyList plain;
    plain.AddSInt32("Width", 96);
    plain.AddSInt32("Height", 72);
    MORV::PropertyList rotated = plain;
    rotated.AddFloat64("RotationStepAngleDeg", 30.0);
    rotated.AddSInt32("RotationStepMaxCount", 2);
    rotated.AddSInt32("RotationThreads", 2);
    rotated.AddKey("RotationStopOnFirstHit");
    rotated.AddBool(true);
    MORV::PropertyList scaled = plain;
    scaled.AddKey("DetectorType");
    scaled.AddString("Detector2.bin");
    scaled.AddKey("ScaleImage");
    scaled.AddBool(true);
    scaled.AddSInt32("PreferredWidth", 40);
    scaled.AddSInt32("PreferredHeight", 30);
    scaled.AddKey("PadImage");
    scaled.AddBool(true);
    scaled.AddKey("ImageOriginBottomLeft");
    scaled.AddBool(false);
    scaled.AddKey("FilterFalsePositives");
    scaled.AddBool(true);
    scaled.AddKey("FilterType");
    scaled.AddString("FilterDetector1.bin");
    scaled.AddFloat64("ResponseModifier", 0.8);
    scaled.AddFloat64("RotateImageByDeg", 90.0);
    const std::pair<const char*, const MORV::PropertyList*> lists[] = {
        {"raw_plain", &plain}, {"raw_rotations", &rotated}, {"raw_scaled_filtered", &scaled}};
    for (const auto& entry : lists) {
        std::vector<uint8_t> seed = {0};
        const std::vector<uint8_t> request = VexluneHost::ListWithBinary(*entry.second, "ImageData", pixels.data(),
                                                                         pixels.size());
        seed.insert(seed.end(), request.begin(), request.end());
        WriteBytes(folder + "/" + entry.first, seed);
    }
    // Built requests (first byte odd): every key given its own type, then the pixels.
    std::vector<uint8_t> built = {3};
    for (int i = 0; i < 17; ++i)
        built.insert(built.end(), {1, 5});
    built.push_back(0);
    built.insert(built.end(), pixels.begin(), pixels.begin() + 256);
    WriteBytes(folder + "/built_types", built);
    std::vector<uint8_t> wrong = {1};
    for (int i = 0; i < 17; ++i)
        wrong.insert(wrong.end(), {3, static_cast<uint8_t>(i), 200});
    wrong.insert(wrong.end(), {7, 40, 0, 100, 0, 16, 0});
    WriteBytes(folder + "/built_wrong_types_nesting", wrong);
}

// Per-frame road seeds: flags, the faces parameters, the frame format, frames, the fill
// pattern, stored blobs, the faces parameters as stored, the face list parameters, a face
// list, scene cuts, media information, the item duration and the grouping parameters.
void WritePerFrameSeeds(const std::string& folder)
{
    MORV::PropertyList faces;
    faces.AddSInt32("SkipFrames", 0);
    faces.AddKey("CacheDetectorData");
    faces.AddBool(true);
    MORV::PropertyList format;
    format.AddKey("VideoFrame_PixelFormat_BGRA_4444_8u");
    format.AddBool(true);
    format.AddSInt32("width", 96);
    format.AddSInt32("height", 72);
    using grouping_lists::Square;
    const MORV::PropertyList faceList =
        grouping_lists::FaceListOf({{0.0, {Square(4, 4)}}, {0.04, {Square(6, 4)}}, {0.08, {Square(30, 10)}}});
    const MORV::PropertyList cuts = grouping_lists::SceneCutsOf({2});
    const MORV::PropertyList info("FrameDuration%dAssetEndTime%d", 0.04, 10.0);
    MORV::PropertyList grouping;
    grouping.AddSInt32("SkipFrames", 0);
    grouping.AddKey("DetectorType");
    grouping.AddString("Detector2.bin");

    const std::vector<uint8_t> pixels = PatternPixels(96, 72, 24, 12, 48);
    for (int variant = 0; variant < 2; ++variant) {
        std::vector<uint8_t> seed = {static_cast<uint8_t>(variant == 0 ? 0 : 5)};
        AppendChunk(seed, Bytes(faces));
        AppendChunk(seed, Bytes(format));
        seed.push_back(3);
        AppendChunk(seed, pixels); // the whole frame
        seed.push_back(variant == 0 ? 0 : 1);
        if (variant == 1) {
            AppendChunk(seed, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
            seed.push_back(9);
        }
        AppendChunk(seed, Bytes(faces));
        AppendChunk(seed, {});
        if (variant == 1)
            AppendChunk(seed, Bytes(faceList));
        AppendChunk(seed, Bytes(cuts));
        AppendChunk(seed, Bytes(info));
        seed.push_back(1);
        const std::vector<uint8_t> rest = Bytes(grouping);
        seed.insert(seed.end(), rest.begin(), rest.end());
        WriteBytes(folder + "/road_" + std::to_string(variant), seed);
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string corpus;
    VexluneCommandLine::ToolCommandLine app(
        "Writes the seeds of the fuzz targets into FOLDER's target folders: the tiny detector models in\n"
        "both encodings, the filter files, and single-image and per-frame requests.\n",
        "vexlune-fuzz-seeds");
    app.add_option("FOLDER", corpus, "the corpus folder (fuzz/corpus)")->required()->type_name("");
    if (const int done = app.ParseOrAnswer(argc, argv); done >= 0)
        return done;
    // The model reader's inputs start with the encoding (0 binary, 1 XML).
    const std::string models = corpus + "/model_reader/";
    SearchTest::writePatternModel(models + "pattern.bin");
    SearchTest::writePatternModel(models + "pattern.xml");
    SearchTest::writePatternModel(models + "pattern_second.bin", 0.5f, true);
    SearchTest::writePatternModel(models + "pattern_second_focus.xml", 0.5f, true, true);
    for (const char* name : {"pattern.bin", "pattern.xml", "pattern_second.bin", "pattern_second_focus.xml"}) {
        const std::string path = models + name;
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> seed = {static_cast<uint8_t>(std::string(name).find(".xml") != std::string::npos)};
        seed.insert(seed.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        in.close();
        std::remove(path.c_str());
        WriteBytes(models + (seed[0] != 0 ? "xml_" : "bin_") + name, seed);
    }
    // 2774 weights: the confidence, the 2772 descriptor values of the 66 x 98 patch, the constant.
    WriteFilter(corpus + "/filter_file/filter_2774.bin", 2774, 0.5f, 1.0);
    WriteFilter(corpus + "/filter_file/filter_short.bin", 16, -0.25f, 0.0);
    WriteSingleImageSeeds(corpus + "/single_image");
    WritePerFrameSeeds(corpus + "/per_frame");
    return 0;
}
