// The per-frame C example host (examples/track_faces.c) run as a program: on a
// video of one shot made of a test photograph moved a few pixels a frame, its
// tracks are those vexlune-host reports for the same video (frames, boxes,
// scores); a damaged or cut-off video, bad arguments and a module that cannot
// serve end with a message and the documented exit code.
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVImageEncoding/source/ImageEncoding.h"
#include "host/tools/Y4MWriter.h"

namespace {

const std::string kModule = std::string(VEXLUNE_MODULE_DIR) + "/Vexlune.so";

struct Output {
    int code = -1;
    std::string out, err;
};

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One face of a track: the frame, the box (rows from the top) and the score.
struct TrackFace {
    int64_t frame;
    int32_t x, y, width, height;
    double score;
};
using Tracks = std::vector<std::vector<TrackFace>>;

// A new folder of this test's own.
std::string NewFolder()
{
    std::string folder = "/tmp/track_faces_testXXXXXX";
    return ::mkdtemp(&folder[0]) != nullptr ? folder : "";
}

class TrackFacesExample : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE((mDir = NewFolder()).empty()); }
    void TearDown() override { std::system(("rm -rf '" + mDir + "'").c_str()); }

    // program with the arguments, each in single quotes.
    Output Run(const std::string& program, const std::vector<std::string>& args)
    {
#if defined(__SANITIZE_ADDRESS__)
        // The programs close the module, whose process-wide pool then reads as leaks.
        std::string command = "ASAN_OPTIONS=detect_leaks=0 '" + program + "'";
#else
        std::string command = "'" + program + "'";
#endif
        for (const std::string& a : args)
            command += " '" + a + "'";
        command += " >'" + mDir + "/out' 2>'" + mDir + "/err'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), FileText(mDir + "/out"),
                FileText(mDir + "/err")};
    }

    Output Example(const std::vector<std::string>& args) { return Run(VEXLUNE_TRACK_FACES_PATH, args); }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = mDir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::string mDir;
};

// A shot of frames of size x size cut from the photograph, the cut moving
// by (3, 2) pixels a frame, as a YUV4MPEG2 video at 25 frames per second.
std::string MovingShot(const std::string& photo, int32_t frames, int32_t size)
{
    std::ifstream in(std::string(VEXLUNE_TESTDATA_DIR) + "/" + photo, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MORV::ImageEncoding::RegisterCodecs();
    MORV::ImageBGRA32 image;
    if (MORV::ImageEncoding::Decode(image, bytes.data(), static_cast<int32_t>(bytes.size()), 0, nullptr) != 0 ||
        image.GetWidth() < size + 3 * frames || image.GetHeight() < size + 2 * frames)
        return "";
    std::string video = VexluneHostTool::Y4MHeader(size, size, 25, 1);
    std::vector<uint8_t> rows(static_cast<size_t>(size) * size * 4);
    for (int32_t k = 0; k < frames; ++k) {
        for (int32_t y = 0; y < size; ++y) {
            const int32_t row = image.IsBottomUp() ? image.GetHeight() - 1 - (y + 2 * k) : y + 2 * k;
            const uint8_t* from = image.GetRow(row) + 4 * 3 * k;
            std::copy(from, from + 4 * size, &rows[static_cast<size_t>(y) * size * 4]);
        }
        video += VexluneHostTool::Y4MFrame(rows.data(), size, size, false);
    }
    return video;
}

// The example's lines: "track frame x y width height rotation score".
Tracks ExampleTracks(const std::string& out)
{
    Tracks tracks;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        size_t track = 0;
        TrackFace f{};
        double rotation = 0.0;
        EXPECT_TRUE(fields >> track >> f.frame >> f.x >> f.y >> f.width >> f.height >> rotation >> f.score) << line;
        EXPECT_LE(track, tracks.size()) << "tracks in order: " << line;
        if (track == tracks.size())
            tracks.emplace_back();
        if (track < tracks.size())
            tracks[track].push_back(f);
    }
    return tracks;
}

// The tracks of vexlune-host's record of a video.
Tracks HostTracks(const std::string& out)
{
    Tracks tracks;
    const nlohmann::json record = nlohmann::json::parse(out);
    for (const nlohmann::json& track : record.at("tracks")) {
        tracks.emplace_back();
        for (const nlohmann::json& face : track.at("faces")) {
            const nlohmann::json& b = face.at("box");
            tracks.back().push_back({face.at("frame").get<int64_t>(), b.at("x").get<int32_t>(),
                                     b.at("y").get<int32_t>(), b.at("width").get<int32_t>(),
                                     b.at("height").get<int32_t>(), face.at("score").get<double>()});
        }
    }
    return tracks;
}

} // namespace

TEST_F(TrackFacesExample, ItsTracksOfAShotAreThoseOfTheCommandLineHost)
{
    const std::string shot = MovingShot("grace_hopper.jpg", 9, 384);
    ASSERT_FALSE(shot.empty());
    const std::string video = Write("shot.y4m", shot);
    for (const char* skip : {"0", "2"}) {
        SCOPED_TRACE(std::string("skip ") + skip);
        const Output host = Run(VEXLUNE_HOST_PATH, {"--quiet", "--module", kModule, "--skip", skip, video});
        ASSERT_EQ(host.code, 0) << host.err;
        const Output example = Example({"--module", kModule, video, skip});
        ASSERT_EQ(example.code, 0) << example.err;
        EXPECT_NE(example.err.find("9 frames"), std::string::npos) << example.err;

        const Tracks expected = HostTracks(host.out);
        const Tracks tracks = ExampleTracks(example.out);
        // The photograph's one face, followed through the analysed frames.
        ASSERT_EQ(expected.size(), 1u) << host.out;
        const size_t step = std::stoul(skip) + 1;
        EXPECT_EQ(expected[0].size(), (9 + step - 1) / step);
        ASSERT_EQ(tracks.size(), expected.size()) << example.out;
        for (size_t t = 0; t < tracks.size(); ++t) {
            ASSERT_EQ(tracks[t].size(), expected[t].size()) << example.out;
            for (size_t k = 0; k < tracks[t].size(); ++k) {
                const TrackFace& a = tracks[t][k];
                const TrackFace& b = expected[t][k];
                EXPECT_EQ(a.frame, b.frame) << k;
                EXPECT_EQ(a.frame % static_cast<int64_t>(step), 0) << k;
                EXPECT_EQ(a.x, b.x) << k;
                EXPECT_EQ(a.y, b.y) << k;
                EXPECT_EQ(a.width, b.width) << k;
                EXPECT_EQ(a.height, b.height) << k;
                EXPECT_NEAR(a.score, b.score, 1e-8) << k;
            }
        }
        // The labelled face (181, 140, 187 x 186 in the photograph) moves with the cut.
        const TrackFace& first = tracks[0][0];
        EXPECT_NEAR(first.x + first.width / 2, 181 + 187 / 2, 30);
        EXPECT_NEAR(first.y + first.height / 2, 140 + 186 / 2, 30);
    }
}

TEST_F(TrackFacesExample, BadVideosArgumentsAndModulesEndWithAMessageAndTheirCode)
{
    const std::string header = "YUV4MPEG2 W16 H16 F25:1 Ip C420jpeg\n";
    const std::string frame = "FRAME\n" + std::string(16 * 16 * 3 / 2, '\x80');
    struct Case {
        const char* name;
        std::vector<std::string> args; // after the module; "@name" is the video written from bytes
        std::string bytes;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"no video", {"@none"}, "", 2, "cannot open"},
        {"not a video", {"@v"}, "P6 16 16 255\n", 2, "is not a YUV4MPEG2 file"},
        {"a damaged width", {"@v"}, "YUV4MPEG2 W1x H16\n" + frame, 2, "bad frame width"},
        {"a damaged rate", {"@v"}, "YUV4MPEG2 W16 H16 F25:0\n" + frame, 2, "bad frame rate"},
        {"no size", {"@v"}, "YUV4MPEG2 F25:1\n" + frame, 2, "gives no frame size"},
        {"huge frames", {"@v"}, "YUV4MPEG2 W16384 H16384\n", 2, "too large"},
        {"4:4:4", {"@v"}, "YUV4MPEG2 W16 H16 C444\n" + frame, 2, "not 8-bit 4:2:0"},
        {"a header without end", {"@v"}, "YUV4MPEG2 W16 H16" + std::string(5000, ' '), 2, "not a YUV4MPEG2"},
        {"no frame", {"@v"}, header, 2, "holds no frame"},
        {"a damaged frame header", {"@v"}, header + frame + "FRAMES\n" + frame, 2, "damaged header of frame 1"},
        {"a frame cut off", {"@v"}, header + frame + frame.substr(0, 100), 2, "ends inside frame 1, after 94 of"},
        {"a frame header cut off", {"@v"}, header + frame + "FRA", 2, "inside the header of frame 1"},
        {"a bad skip", {"@v", "-1"}, header + frame, 1, "SKIP must be"},
        {"too many arguments", {"@v", "0", "Detector1.bin", "x"}, header + frame, 1, "too many arguments"},
        {"an unknown option", {"--skip", "1", "@v"}, header + frame, 1, "unknown option --skip"},
        {"a module option without its path", {"@v", "--module"}, header + frame, 1, "--module needs"},
        {"an unknown detector", {"@v", "0", "Detector9.bin"}, header + frame, 3, "cannot start with Detector9.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--module", kModule};
        for (const std::string& a : c.args)
            args.push_back(a == "@v" ? Write("v.y4m", c.bytes) : a == "@none" ? mDir + "/none.y4m" : a);
        const Output r = Example(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }

    // A module that cannot be loaded.
    const Output missing = Example({"--module", mDir + "/NoModule.so", Write("v.y4m", header + frame)});
    EXPECT_EQ(missing.code, 3);
    EXPECT_NE(missing.err.find("no module at " + mDir + "/NoModule.so"), std::string::npos) << missing.err;
    // A video of grey frames: every frame analysed, no face, no track; with
    // the module named and with the one beside the program (where an install
    // puts it, ../lib/vexlune from the program's folder, linked in the build).
    for (const std::vector<std::string>& module : {std::vector<std::string>{"--module", kModule}, {}}) {
        std::vector<std::string> args = module;
        args.push_back(Write("v.y4m", header + frame + frame + frame));
        const Output grey = Example(args);
        EXPECT_EQ(grey.code, 0) << grey.err;
        EXPECT_EQ(grey.out, "");
        EXPECT_NE(grey.err.find("3 frames, 3 analysed, 0 tracks"), std::string::npos) << grey.err;
    }
}
