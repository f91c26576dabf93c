// The command-line host run as a program on the test photographs: a still
// image gives its labelled face and a drawn copy, a video made of two
// photographs gives a scene cut and face tracks on either side of it, and
// every bad input ends with a message and a non-zero exit code.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVImageEncoding/source/ImageEncoding.h"

namespace {

const std::string kData = VEXLUNE_TESTDATA_DIR;

struct RunResult {
    int code = -1;
    std::string out;
    std::string err;
};

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class HostCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/hostcli_testXXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        mDir = folder;
    }
    void TearDown() override { if (getenv("HOSTCLI_KEEP")) return; std::system(("rm -rf '" + mDir + "'").c_str()); }

    // Runs the host with the arguments (each put in single quotes).
    RunResult Run(const std::vector<std::string>& args)
    {
        std::string command = std::string("'") + VEXLUNE_HOST_PATH + "' --quiet";
        for (const std::string& a : args)
            command += " '" + a + "'";
        command += " >'" + mDir + "/out.txt' 2>'" + mDir + "/err.txt'";
        const int status = std::system(command.c_str());
        RunResult r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = ReadText(mDir + "/out.txt");
        r.err = ReadText(mDir + "/err.txt");
        return r;
    }

    std::string mDir;
};

struct Box {
    int32_t x, y, width, height;
};

double Overlap(const Box& a, const Box& b)
{
    const int32_t x0 = std::max(a.x, b.x);
    const int32_t y0 = std::max(a.y, b.y);
    const int32_t x1 = std::min(a.x + a.width, b.x + b.width);
    const int32_t y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0)
        return 0.0;
    const double common = double(x1 - x0) * (y1 - y0);
    return common / (double(a.width) * a.height + double(b.width) * b.height - common);
}

// The whole numbers that follow each "key": in the text, in order.
std::vector<int32_t> Numbers(const std::string& text, const std::string& key)
{
    std::vector<int32_t> values;
    const std::string marker = "\"" + key + "\": ";
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
        const char* start = text.c_str() + at + marker.size();
        char* end = nullptr;
        const long value = std::strtol(start, &end, 10);
        if (end != start)
            values.push_back(static_cast<int32_t>(value));
    }
    return values;
}

std::vector<Box> Boxes(const std::string& json)
{
    std::vector<Box> boxes;
    const std::vector<int32_t> x = Numbers(json, "x");
    const std::vector<int32_t> y = Numbers(json, "y");
    const std::vector<int32_t> width = Numbers(json, "width");
    const std::vector<int32_t> height = Numbers(json, "height");
    // The first width and height are the picture's.
    EXPECT_EQ(x.size(), y.size());
    EXPECT_EQ(width.size(), x.size() + 1);
    EXPECT_EQ(height.size(), x.size() + 1);
    for (size_t i = 0; i < x.size() && i + 1 < width.size() && i + 1 < height.size() && i < y.size(); ++i)
        boxes.push_back({x[i], y[i], width[i + 1], height[i + 1]});
    return boxes;
}

// The frames of each track of a video's answer.
std::vector<std::vector<int32_t>> TrackFrames(const std::string& json)
{
    std::vector<std::vector<int32_t>> tracks;
    const size_t at = json.find("\"tracks\": [");
    if (at == std::string::npos)
        return tracks;
    const std::string rest = json.substr(at);
    size_t start = rest.find("{\"faces\": [");
    while (start != std::string::npos) {
        const size_t next = rest.find("{\"faces\": [", start + 1);
        tracks.push_back(Numbers(rest.substr(start, next == std::string::npos ? std::string::npos : next - start),
                                 "frame"));
        start = next;
    }
    return tracks;
}

// The list of "sceneCuts"; {-1} when there is none.
std::vector<int32_t> SceneCuts(const std::string& json)
{
    const std::string marker = "\"sceneCuts\": [";
    const size_t at = json.find(marker);
    const size_t end = at == std::string::npos ? at : json.find(']', at);
    if (end == std::string::npos)
        return {-1};
    std::vector<int32_t> cuts;
    std::string list = json.substr(at + marker.size(), end - at - marker.size());
    for (char& c : list)
        if (c == ',')
            c = ' ';
    std::istringstream in(list);
    for (int32_t v = 0; in >> v;)
        cuts.push_back(v);
    return cuts;
}

// A photograph decoded, its top-left width x height, as picture rows from the top.
std::vector<uint8_t> TopLeft(const std::string& name, int32_t width, int32_t height)
{
    std::ifstream in(kData + "/" + name, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MORV::ImageEncoding::RegisterCodecs();
    MORV::ImageBGRA32 image;
    EXPECT_EQ(MORV::ImageEncoding::Decode(image, bytes.data(), static_cast<int32_t>(bytes.size()), 0, nullptr), 0);
    std::vector<uint8_t> rows(static_cast<size_t>(width) * height * 4);
    if (image.GetWidth() < width || image.GetHeight() < height)
        return rows;
    for (int32_t y = 0; y < height; ++y) {
        const int32_t row = image.IsBottomUp() ? image.GetHeight() - 1 - y : y;
        std::copy(image.GetRow(row), image.GetRow(row) + width * 4, &rows[static_cast<size_t>(y) * width * 4]);
    }
    return rows;
}

uint8_t Clamp(double v)
{
    return static_cast<uint8_t>(std::min(255.0, std::max(0.0, v + 0.5)));
}

// One 4:2:0 frame (BT.601, limited range) of top-down BGRA rows of even size.
std::string Y4MFrame(const std::vector<uint8_t>& bgra, int32_t width, int32_t height)
{
    std::string y, u, v;
    auto at = [&](int32_t x, int32_t row) { return &bgra[(static_cast<size_t>(row) * width + x) * 4]; };
    for (int32_t row = 0; row < height; ++row)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = at(x, row);
            y += static_cast<char>(Clamp(16.0 + (65.738 * p[2] + 129.057 * p[1] + 25.064 * p[0]) / 256.0));
        }
    for (int32_t row = 0; row < height; row += 2)
        for (int32_t x = 0; x < width; x += 2) {
            double r = 0, g = 0, b = 0;
            for (int32_t k = 0; k < 4; ++k) {
                const uint8_t* p = at(x + k % 2, row + k / 2);
                b += p[0] / 4.0;
                g += p[1] / 4.0;
                r += p[2] / 4.0;
            }
            u += static_cast<char>(Clamp(128.0 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256.0));
            v += static_cast<char>(Clamp(128.0 + (112.439 * r - 94.154 * g - 18.285 * b) / 256.0));
        }
    return "FRAME\n" + y + u + v;
}

const Box kGraceHopper = {181, 140, 187, 186}; // as faces.txt labels it

} // namespace

TEST_F(HostCli, AStillGivesItsLabelledFaceAndADrawnCopy)
{
    const std::string drawn = mDir + "/drawn.bmp";
    const RunResult r = Run({kData + "/grace_hopper.jpg", "--draw", drawn});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("\"width\": 512"), std::string::npos) << r.out;
    const std::vector<Box> faces = Boxes(r.out);
    ASSERT_EQ(faces.size(), 1u) << r.out;
    EXPECT_GE(Overlap(faces[0], kGraceHopper), 0.5) << r.out;
    EXPECT_NE(r.out.find("\"score\": "), std::string::npos);

    // The copy: the box's outline is drawn, the rest of the picture is kept.
    const std::vector<uint8_t> original = TopLeft("grace_hopper.jpg", 512, 600);
    std::ifstream in(drawn, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MORV::ImageBGRA32 image;
    ASSERT_EQ(MORV::ImageEncoding::Decode(image, bytes.data(), static_cast<int32_t>(bytes.size()), 0, nullptr), 0);
    ASSERT_EQ(image.GetWidth(), 512);
    ASSERT_EQ(image.GetHeight(), 600);
    auto pixel = [&](int32_t x, int32_t y) { return image.GetRow(image.IsBottomUp() ? 599 - y : y) + 4 * x; };
    const Box& f = faces[0];
    for (const Box& corner : {Box{f.x, f.y, 0, 0}, Box{f.x + f.width - 1, f.y + f.height - 1, 0, 0}}) {
        const uint8_t* p = pixel(corner.x, corner.y);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[1], 255);
        EXPECT_EQ(p[2], 0);
    }
    const uint8_t* inside = pixel(f.x + f.width / 2, f.y + f.height / 2);
    const uint8_t* before = &original[(static_cast<size_t>(f.y + f.height / 2) * 512 + f.x + f.width / 2) * 4];
    EXPECT_TRUE(std::equal(inside, inside + 3, before));

    // A photograph without a face: an empty list, still a success.
    const RunResult none = Run({kData + "/iceblock_noface.jpg"});
    ASSERT_EQ(none.code, 0) << none.err;
    EXPECT_NE(none.out.find("\"faces\": []"), std::string::npos) << none.out;
}

TEST_F(HostCli, ATurnedStillIsFoundWithTheRotationSearch)
{
    // The photograph turned a quarter clockwise: picture point (x, y) goes
    // to (599 - y, x) of a 600 x 512 picture.
    const std::vector<uint8_t> upright = TopLeft("grace_hopper.jpg", 512, 600);
    MORV::ImageBGRA32 turned;
    ASSERT_TRUE(turned.Resize(600, 512));
    for (int32_t y = 0; y < 600; ++y)
        for (int32_t x = 0; x < 512; ++x) {
            const int32_t row = turned.IsBottomUp() ? 511 - x : x;
            std::copy_n(&upright[(static_cast<size_t>(y) * 512 + x) * 4], 4, turned.GetRow(row) + 4 * (599 - y));
        }
    const std::string path = mDir + "/turned.bmp";
    ASSERT_EQ(MORV::ImageEncoding::Encode(turned, path.c_str(), MORV::ImageEncoding::kImageFormatBMP), 0);
    const Box expected = {600 - kGraceHopper.y - kGraceHopper.height, kGraceHopper.x, kGraceHopper.height,
                          kGraceHopper.width};

    const RunResult r = Run({path, "--rotations"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<Box> faces = Boxes(r.out);
    double best = 0.0;
    for (const Box& b : faces)
        best = std::max(best, Overlap(b, expected));
    EXPECT_GE(best, 0.5) << r.out;
}

TEST_F(HostCli, AVideoOfTwoShotsGivesTracksSplitAtTheCut)
{
    // Eight frames of one photograph, then eight of another, 512 x 512 each;
    // or the same photograph with red and blue swapped, whose face stays in
    // place, so that only the cut parts the tracks.
    const std::vector<uint8_t> first = TopLeft("grace_hopper.jpg", 512, 512);
    std::vector<uint8_t> swapped = first;
    for (size_t i = 0; i < swapped.size(); i += 4)
        std::swap(swapped[i], swapped[i + 2]);
    struct Case {
        const char* name;
        std::vector<uint8_t> second;
        const char* skip;
    };
    const Case cases[] = {{"another photograph", TopLeft("astronaut.png", 512, 512), "0"},
                          {"another photograph, every other frame", TopLeft("astronaut.png", 512, 512), "1"},
                          {"the same photograph recoloured", swapped, "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string video = "YUV4MPEG2 W512 H512 F25:1 Ip A1:1 C420jpeg XYSCSS=420JPEG\n";
        for (int32_t i = 0; i < 16; ++i)
            video += Y4MFrame(i < 8 ? first : c.second, 512, 512);
        const std::string path = mDir + "/two_shots.y4m";
        WriteText(path, video);

        const RunResult r = Run({path, "--skip", c.skip});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("\"frameCount\": 16"), std::string::npos);
        EXPECT_NE(r.out.find("\"frameDuration\": 0.04"), std::string::npos);
        EXPECT_NE(r.out.find("\"endTime\": 0.6"), std::string::npos);
        EXPECT_EQ(SceneCuts(r.out), std::vector<int32_t>{8}) << r.out;

        // Each shot's face is a track of its own, none crosses the cut.
        const std::vector<std::vector<int32_t>> tracks = TrackFrames(r.out);
        ASSERT_GE(tracks.size(), 2u) << r.out;
        bool before = false;
        bool after = false;
        for (const std::vector<int32_t>& track : tracks) {
            ASSERT_GE(track.size(), 2u);
            EXPECT_TRUE(std::is_sorted(track.begin(), track.end()));
            EXPECT_TRUE(track.back() < 8 || track.front() >= 8) << r.out;
            before = before || track.back() < 8;
            after = after || track.front() >= 8;
        }
        EXPECT_TRUE(before && after) << r.out;
        // The analysed frames are those the skip leaves.
        const size_t from = r.out.find("\"frames\"");
        const std::vector<int32_t> listed = Numbers(r.out.substr(from, r.out.find("\"tracks\"") - from), "frame");
        const int32_t step = std::stoi(c.skip) + 1;
        for (int32_t frame : listed)
            EXPECT_EQ(frame % step, 0) << frame;
        EXPECT_EQ(listed.size(), static_cast<size_t>(16 / step)) << r.out;
    }
}

TEST_F(HostCli, AFolderOfFramesIsAVideoAtTheGivenRate)
{
    const std::string folder = mDir + "/frames";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string photo = ReadText(kData + "/grace_hopper.jpg");
    for (const char* name : {"f000.jpg", "f001.jpg", "f002.jpg"})
        WriteText(folder + "/" + name, photo);
    WriteText(folder + "/notes.txt", "not a frame");
    const RunResult r = Run({folder, "--fps", "10"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("\"frameCount\": 3"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"frameDuration\": 0.1,"), std::string::npos) << r.out;
    EXPECT_EQ(SceneCuts(r.out), std::vector<int32_t>{});
    const std::vector<std::vector<int32_t>> tracks = TrackFrames(r.out);
    ASSERT_EQ(tracks.size(), 1u) << r.out;
    EXPECT_EQ(tracks[0], (std::vector<int32_t>{0, 1, 2}));
    for (const Box& b : Boxes(r.out))
        EXPECT_GE(Overlap(b, kGraceHopper), 0.5);
}

TEST_F(HostCli, BadInputEndsWithAMessageAndANonZeroCode)
{
    const std::string frame(512 * 512 * 3 / 2, '\x80');
    WriteText(mDir + "/cut_off.y4m", "YUV4MPEG2 W512 H512 F25:1\nFRAME\n" + frame + "FRAME\n" + frame.substr(100));
    WriteText(mDir + "/yuv444.y4m", "YUV4MPEG2 W16 H16 F25:1 C444\nFRAME\n" + std::string(16 * 16 * 3, '\x80'));
    WriteText(mDir + "/ten_bit.y4m", "YUV4MPEG2 W16 H16 C420p10\n");
    WriteText(mDir + "/huge.y4m", "YUV4MPEG2 W100000 H100000\n");
    WriteText(mDir + "/no_size.y4m", "YUV4MPEG2 F25:1\n");
    WriteText(mDir + "/bad_rate.y4m", "YUV4MPEG2 W16 H16 F25:0\n");
    WriteText(mDir + "/bad_frame.y4m", "YUV4MPEG2 W16 H16\nFRAMES\n" + std::string(384, '\x80'));
    WriteText(mDir + "/empty.y4m", "YUV4MPEG2 W16 H16\n");
    WriteText(mDir + "/text.jpg", "hello");
    WriteText(mDir + "/empty.png", "");
    const std::string photo = ReadText(kData + "/grace_hopper.jpg");
    WriteText(mDir + "/cut_off.jpg", photo.substr(0, 600));
    ASSERT_EQ(::mkdir((mDir + "/no_frames").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((mDir + "/mixed").c_str(), 0700), 0);
    WriteText(mDir + "/mixed/a.jpg", photo);
    WriteText(mDir + "/mixed/b.png", ReadText(kData + "/astronaut.png"));
    const std::string still = kData + "/grace_hopper.jpg";

    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {{}, 2, "no input given"},
        {{still, "--frobnicate"}, 2, "unknown option"},
        {{still, "--skip", "-1"}, 2, "--skip"},
        {{still, "--skip", "x"}, 2, "--skip"},
        {{still, "--skip"}, 2, "needs a value"},
        {{still, "--rotations=120"}, 2, "--rotations"},
        {{still, "--draw", mDir + "/out.png"}, 2, ".jpg or .bmp"},
        {{still, "--skip", "2"}, 2, "for videos"},
        {{still, "--fps", "30"}, 2, "for folders of frames"},
        {{mDir + "/cut_off.y4m", "--fps", "30"}, 2, "for folders of frames"},
        {{mDir + "/no_frames", "--fps", "0"}, 2, "--fps needs"},
        {{mDir + "/cut_off.y4m", "--draw", mDir + "/x.jpg"}, 2, "still images"},
        {{still, mDir + "/text.jpg"}, 2, "only one input"},
        {{mDir + "/missing.jpg"}, 3, "cannot read"},
        {{mDir + "/text.jpg"}, 3, "not a BMP, JPEG or PNG"},
        {{mDir + "/empty.png"}, 3, "is empty"},
        {{mDir + "/cut_off.jpg"}, 3, "cannot decode"},
        {{mDir + "/cut_off.y4m"}, 3, "frame 1: the last frame is cut off"},
        {{mDir + "/yuv444.y4m"}, 3, "unsupported colour space C444"},
        {{mDir + "/ten_bit.y4m"}, 3, "unsupported colour space"},
        {{mDir + "/huge.y4m"}, 3, "too large"},
        {{mDir + "/no_size.y4m"}, 3, "no frame size"},
        {{mDir + "/bad_rate.y4m"}, 3, "bad frame rate"},
        {{mDir + "/bad_frame.y4m"}, 3, "damaged frame header"},
        {{mDir + "/empty.y4m"}, 3, "holds no frames"},
        {{mDir + "/no_frames"}, 3, "holds no BMP, JPEG or PNG frames"},
        {{mDir + "/mixed"}, 3, "is 512 x 512, the first frame 512 x 600"},
        {{still, "--module", mDir + "/Vexlune.so"}, 4, "no module at"},
        {{still, "--module", mDir + "/text.jpg"}, 4, "cannot load the module"},
        {{still, "--detector", "Detector9.bin"}, 4, "Failed loading face detector"},
        {{still, "--detector", "../module/Detector1.bin"}, 4, "Failed loading face detector"},
        {{mDir + "/mixed", "--detector", "Detector9.bin"}, 4, "could not start with detector Detector9.bin"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("vexlune-host: "), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}
