// The command-line host run as a program on the test photographs: a still
// image gives its labelled face and a drawn copy, a video made of two
// photographs gives a scene cut and face tracks on either side of it, and
// every bad input ends with a message and a non-zero exit code.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVImageEncoding/source/ImageEncoding.h"
#include "host/tools/ParallelFrames.h"
#include "host/tools/ReadAheadSource.h"
#include "host/tools/Y4MWriter.h"
#include "tests/hostcli/ExifSegment.h"
#include "tests/support/FaceBox.h"

namespace {

// Drives the command-line host from outside: a test writes its input files into a folder of its
// own, runs the program through the shell and checks the exit code, the JSON records on standard
// output and the messages on standard error. Pictures pass between the helpers as top-down rows of
// four bytes per pixel, from which videos and BMP files are made. Boxes are compared by overlap
// rather than by exact position, while frame numbers, cuts and codes must match exactly.
const std::string kData = VEXLUNE_TESTDATA_DIR;

struct RunResult {
    int code = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, with no failure reported here.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the file is complete before the
// host is started. An existing file is replaced, which lets the cases of a loop share one path.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class HostCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X in place, hence a writable array and not a pointer to a
        // literal.
        char folder[] = "/tmp/hostcli_testXXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        mDir = folder;
    }
    // Setting HOSTCLI_KEEP to any value, even an empty one, leaves the folder behind for
    // inspection.
    void TearDown() override { if (getenv("HOSTCLI_KEEP")) return; std::system(("rm -rf '" + mDir + "'").c_str()); }

    // Runs the host with the arguments (each put in single quotes), after
    // the shell text before (a pipe into it), its output into stdoutPath
    // (default: a file read back into out; "&N" for descriptor N).
    RunResult Run(const std::vector<std::string>& args, const std::string& before = "",
                  const std::string& stdoutPath = "", bool quiet = true)
    {
        std::string command = before + " '" + VEXLUNE_HOST_PATH + "'" + (quiet ? " --quiet" : "");
        for (const std::string& a : args)
            command += " '" + a + "'";
        // "&N": the open file descriptor N.
        const std::string target = stdoutPath.empty() ? "'" + mDir + "/out.txt'"
                                   : stdoutPath[0] == '&' ? stdoutPath
                                                          : "'" + stdoutPath + "'";
        command += " >" + target + " 2>'" + mDir + "/err.txt'";
        const int status = std::system(command.c_str());
        RunResult r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = ReadText(mDir + "/out.txt");
        r.err = ReadText(mDir + "/err.txt");
        return r;
    }

    std::string mDir;
};

using TestSupport::Box;
using TestSupport::Overlap;

// The records of a run: one JSON object per line.
std::vector<nlohmann::json> Records(const std::string& out)
{
    std::vector<nlohmann::json> records;
    std::istringstream lines(out);
    // A line that is not JSON, an empty one included, makes parse throw and so fails the test.
    for (std::string line; std::getline(lines, line);)
        records.push_back(nlohmann::json::parse(line));
    return records;
}

Box BoxOf(const nlohmann::json& face)
{
    // at() throws on a missing key, so a changed record format fails the test instead of giving a
    // box of zeros.
    const nlohmann::json& b = face.at("box");
    return {b.at("x").get<int32_t>(), b.at("y").get<int32_t>(), b.at("width").get<int32_t>(),
            b.at("height").get<int32_t>()};
}

std::vector<Box> Boxes(const nlohmann::json& record)
{
    std::vector<Box> boxes;
    for (const nlohmann::json& face : record.at("faces"))
        boxes.push_back(BoxOf(face));
    return boxes;
}

// The frames of each track of a video's record.
std::vector<std::vector<int32_t>> TrackFrames(const nlohmann::json& record)
{
    std::vector<std::vector<int32_t>> tracks;
    for (const nlohmann::json& track : record.at("tracks")) {
        std::vector<int32_t> frames;
        // Frame numbers are kept in the order of the record, so that callers can check that order
        // themselves.
        for (const nlohmann::json& face : track.at("faces"))
            frames.push_back(face.at("frame").get<int32_t>());
        tracks.push_back(frames);
    }
    return tracks;
}

// A photograph decoded, its top-left width x height, as picture rows from the top.
std::vector<uint8_t> TopLeft(const std::string& name, int32_t width, int32_t height)
{
    std::ifstream in(kData + "/" + name, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Comes before the Decode below, so that this helper also works in a test that has used no
    // codec yet.
    MORV::ImageEncoding::RegisterCodecs();
    MORV::ImageBGRA32 image;
    // An EXPECT, because the ASSERT macros return without a value and do not compile in a function
    // that returns one.
    EXPECT_EQ(MORV::ImageEncoding::Decode(image, bytes.data(), static_cast<int32_t>(bytes.size()), 0, nullptr), 0);
    std::vector<uint8_t> rows(static_cast<size_t>(width) * height * 4);
    // A picture that is too small gives zeroed rows of the full size, so callers can still index
    // the result.
    if (image.GetWidth() < width || image.GetHeight() < height)
        return rows;
    for (int32_t y = 0; y < height; ++y) {
        // In a bottom-up image row 0 is the lowest: for a height of 600, picture row 0 is taken
        // from image row 599.
        const int32_t row = image.IsBottomUp() ? image.GetHeight() - 1 - y : y;
        std::copy(image.GetRow(row), image.GetRow(row) + width * 4, &rows[static_cast<size_t>(y) * width * 4]);
    }
    return rows;
}

const Box kGraceHopper = {181, 140, 187, 186}; // as faces.txt labels it


// A video of the first frames, then the second, 512 x 512 each.
std::string TwoShotVideo(const std::vector<uint8_t>& first, int32_t firstCount, const std::vector<uint8_t>& second,
                         int32_t secondCount)
{
    // 25 frames in 1 second, hence the frame duration of 0.04 that the tests expect. Both pictures
    // must hold 512 x 512 x 4 bytes, as their size is not checked here.
    std::string video = VexluneHostTool::Y4MHeader(512, 512, 25, 1);
    // Frame firstCount is the first of the second shot, which is where a scene cut is expected. A
    // secondCount of 0 gives a single shot.
    for (int32_t i = 0; i < firstCount + secondCount; ++i)
        video += VexluneHostTool::Y4MFrame((i < firstCount ? first : second).data(), 512, 512, false);
    return video;
}

// Picture rows from the top of width x height, turned a quarter clockwise
// turns times: point (x, y) of a turn goes to (height - 1 - y, x) of a
// height x width picture. width and height become the turned sides.
std::vector<uint8_t> TurnedClockwise(std::vector<uint8_t> rows, int32_t& width, int32_t& height, int32_t turns)
{
    for (int32_t t = 0; t < turns; ++t) {
        std::vector<uint8_t> turned(rows.size());
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                std::copy_n(&rows[(static_cast<size_t>(y) * width + x) * 4], 4,
                            &turned[(static_cast<size_t>(x) * height + (height - 1 - y)) * 4]);
        rows.swap(turned);
        std::swap(width, height);
    }
    return rows;
}

// The picture (rows from the top) in the image's memory order.
void Fill(MORV::ImageBGRA32& image, const std::vector<uint8_t>& topDown, int32_t width, int32_t height)
{
    ASSERT_TRUE(image.Resize(width, height));
    for (int32_t y = 0; y < height; ++y)
        std::copy_n(&topDown[static_cast<size_t>(y) * width * 4], width * 4,
                    image.GetRow(image.IsBottomUp() ? height - 1 - y : y));
}

std::string EncodedJPEG(const std::vector<uint8_t>& topDown, int32_t width, int32_t height)
{
    MORV::ImageBGRA32 image;
    Fill(image, topDown, width, height);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(MORV::ImageEncoding::EncodeToBytes(image, MORV::ImageEncoding::kImageFormatJPG, bytes), 0);
    return std::string(bytes.begin(), bytes.end());
}

void WriteBMP(const std::vector<uint8_t>& topDown, int32_t width, int32_t height, const std::string& path)
{
    MORV::ImageBGRA32 image;
    Fill(image, topDown, width, height);
    ASSERT_EQ(MORV::ImageEncoding::Encode(image, path.c_str(), MORV::ImageEncoding::kImageFormatBMP), 0);
}

} // namespace

TEST_F(HostCli, AStillGivesItsLabelledFaceAndADrawnCopy)
{
    const std::string drawn = mDir + "/drawn.bmp";
    const RunResult r = Run({kData + "/grace_hopper.jpg", "--draw", drawn});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<nlohmann::json> records = Records(r.out);
    ASSERT_EQ(records.size(), 1u) << r.out;
    const nlohmann::json& record = records[0];
    EXPECT_EQ(record.at("width"), 512);
    EXPECT_EQ(record.at("height"), 600);
    // The default search: upright and turned by 15 and 30 degrees either way.
    EXPECT_EQ(record.at("angles"), nlohmann::json({0.0, -15.0, 15.0, -30.0, 30.0}));
    const std::vector<Box> faces = Boxes(record);
    ASSERT_EQ(faces.size(), 1u) << r.out;
    EXPECT_GE(Overlap(faces[0], kGraceHopper), 0.5) << r.out;
    EXPECT_GT(record.at("faces")[0].at("score").get<double>(), 0.0);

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

    // With the false-positive filter the face stays, scored by the filter.
    const RunResult filtered = Run({kData + "/grace_hopper.jpg", "--filter"});
    ASSERT_EQ(filtered.code, 0) << filtered.err;
    const std::vector<Box> kept = Boxes(Records(filtered.out).at(0));
    ASSERT_EQ(kept.size(), 1u) << filtered.out;
    EXPECT_GE(Overlap(kept[0], kGraceHopper), 0.5);

    // Upright only, on a photograph without a face: an empty list, still a success.
    const RunResult none = Run({kData + "/rocket.jpg", "--upright"});
    ASSERT_EQ(none.code, 0) << none.err;
    const std::vector<nlohmann::json> noneRecords = Records(none.out);
    ASSERT_EQ(noneRecords.size(), 1u);
    EXPECT_EQ(noneRecords[0].at("angles"), nlohmann::json({0.0}));
    EXPECT_EQ(noneRecords[0].at("faces"), nlohmann::json::array());
}

TEST_F(HostCli, TheDrawnCopyReplacesOnlyARegularFileWhenCompleteAndTheRecordStandsWhateverHappensToIt)
{
    // A grey picture too wide for JPEG (at most 65535 pixels a side).
    MORV::ImageBGRA32 wide;
    ASSERT_TRUE(wide.Resize(65536, 32));
    std::fill(wide.GetPixels(), wide.GetPixels() + 65536 * 32 * 4, uint8_t(90));
    const std::string widePath = mDir + "/wide.bmp";
    ASSERT_EQ(MORV::ImageEncoding::Encode(wide, widePath.c_str(), MORV::ImageEncoding::kImageFormatBMP), 0);
    const std::string still = kData + "/grace_hopper.jpg";
    const std::string out = mDir + "/out";
    ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
    WriteText(out + "/kept.jpg", "earlier copy");
    WriteText(out + "/replaced.bmp", "earlier copy");
    WriteText(mDir + "/victim.txt", "another file");
    ASSERT_EQ(::symlink((mDir + "/victim.txt").c_str(), (out + "/link.jpg").c_str()), 0);
    ASSERT_EQ(::mkfifo((out + "/fifo.jpg").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((out + "/folder.jpg").c_str(), 0700), 0);

    struct Case {
        std::string input, draw;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {widePath, "kept.jpg", 5, "the picture cannot be encoded as JPEG"},
        {still, "link.jpg", 5, "it is a symbolic link, which is never written through or replaced"},
        {still, "fifo.jpg", 5, "it is a FIFO"},
        {still, "folder.jpg", 5, "it is a folder"},
        {still, "replaced.bmp", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draw);
        // A copy that waited on the FIFO would be ended by the timeout (124).
        const RunResult r = Run({c.input, "--upright", "--draw", out + "/" + c.draw}, "timeout 60");
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        const std::vector<nlohmann::json> records = Records(r.out);
        ASSERT_EQ(records.size(), 1u) << r.out;
        EXPECT_EQ(records[0].at("input"), c.input);
        EXPECT_EQ(records[0].at("faces").size(), c.input == still ? 1u : 0u) << r.out;
    }
    EXPECT_EQ(ReadText(out + "/kept.jpg"), "earlier copy");
    EXPECT_EQ(ReadText(mDir + "/victim.txt"), "another file");
    struct stat info;
    ASSERT_EQ(::lstat((out + "/link.jpg").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    const std::string replaced = ReadText(out + "/replaced.bmp");
    MORV::ImageBGRA32 copy;
    ASSERT_EQ(MORV::ImageEncoding::Decode(copy, replaced.data(), static_cast<int32_t>(replaced.size()), 0, nullptr), 0);
    EXPECT_EQ(copy.GetWidth(), 512);
    ASSERT_EQ(::stat((out + "/replaced.bmp").c_str(), &info), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    // No temporary file is left behind.
    std::vector<std::string> names;
    DIR* folder = ::opendir(out.c_str());
    ASSERT_NE(folder, nullptr);
    while (const dirent* entry = ::readdir(folder))
        if (entry->d_name[0] != '.' || std::string(entry->d_name).size() > 2)
            names.push_back(entry->d_name);
    ::closedir(folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"fifo.jpg", "folder.jpg", "kept.jpg", "link.jpg", "replaced.bmp"}));
}

TEST_F(HostCli, StillsAreFilteredByDefaultWhereTheDetectorHasAFilter)
{
    // The default search of a still: turned pictures and, for Detector1, the
    // false-positive filter; the labelled face stays and nothing else is reported.
    const RunResult r = Run({kData + "/astronaut.png"});
    ASSERT_EQ(r.code, 0) << r.err;
    const nlohmann::json record = Records(r.out).at(0);
    EXPECT_EQ(record.at("filtered"), true);
    const std::vector<Box> faces = Boxes(record);
    ASSERT_EQ(faces.size(), 1u) << r.out;
    EXPECT_GE(Overlap(faces[0], Box{176, 77, 91, 90}), 0.3) << r.out;

    // Switched off, and for the other shipped models, each with its filter.
    struct Case {
        std::vector<std::string> args;
        bool filtered;
    };
    const Case cases[] = {{{"--no-filter"}, false}, {{"--detector", "Detector2.bin"}, true},
                          {{"--detector", "Detector3.bin"}, true}};
    for (const Case& c : cases) {
        std::vector<std::string> args = {kData + "/grace_hopper.jpg", "--upright"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = Run(args);
        ASSERT_EQ(run.code, 0) << c.args.back() << run.err;
        const nlohmann::json rec = Records(run.out).at(0);
        EXPECT_EQ(rec.at("filtered"), c.filtered) << c.args.back();
        EXPECT_EQ(Boxes(rec).size(), 1u) << c.args.back() << run.out;
    }
    EXPECT_NE(Run({kData + "/grace_hopper.jpg", "--filter", "--no-filter"}).code, 0);
}

TEST_F(HostCli, SeveralStillsGiveOneRecordEachInOrderAndABadOneDoesNotStopTheRest)
{
    WriteText(mDir + "/text.jpg", "hello");
    const RunResult r = Run({kData + "/grace_hopper.jpg", mDir + "/text.jpg", kData + "/rocket.jpg",
                             kData + "/astronaut.png", "--upright"});
    EXPECT_EQ(r.code, 3) << r.err;
    const std::vector<nlohmann::json> records = Records(r.out);
    ASSERT_EQ(records.size(), 4u) << r.out;
    EXPECT_EQ(records[0].at("input"), kData + "/grace_hopper.jpg");
    EXPECT_EQ(Boxes(records[0]).size(), 1u);
    EXPECT_EQ(records[1].at("input"), mDir + "/text.jpg");
    EXPECT_NE(records[1].at("error").get<std::string>().find("not a BMP, JPEG or PNG image"), std::string::npos);
    EXPECT_FALSE(records[1].contains("faces"));
    EXPECT_EQ(Boxes(records[2]).size(), 0u);
    EXPECT_EQ(records[3].at("input"), kData + "/astronaut.png");
    EXPECT_EQ(Boxes(records[3]).size(), 1u);
    EXPECT_NE(r.err.find("text.jpg"), std::string::npos) << r.err;

    // --pretty: the same records, indented.
    const RunResult pretty = Run({kData + "/grace_hopper.jpg", "--upright", "--pretty"});
    ASSERT_EQ(pretty.code, 0) << pretty.err;
    EXPECT_EQ(nlohmann::json::parse(pretty.out), records[0]);
}

TEST_F(HostCli, ATurnedStillIsFoundWithTheRotationSearch)
{
    // The photograph turned a quarter clockwise: picture point (x, y) goes
    // to (599 - y, x) of a 600 x 512 picture.
    int32_t width = 512;
    int32_t height = 600;
    const std::vector<uint8_t> turned = TurnedClockwise(TopLeft("grace_hopper.jpg", 512, 600), width, height, 1);
    const std::string path = mDir + "/turned.bmp";
    WriteBMP(turned, width, height, path);
    const Box expected = {600 - kGraceHopper.y - kGraceHopper.height, kGraceHopper.x, kGraceHopper.height,
                          kGraceHopper.width};

    const RunResult r = Run({path, "--rotation-step", "90", "--rotations", "4"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<nlohmann::json> records = Records(r.out);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].at("angles"), nlohmann::json({0.0, -90.0, 90.0, -180.0}));
    double best = 0.0;
    for (const Box& b : Boxes(records[0]))
        best = std::max(best, Overlap(b, expected));
    EXPECT_GE(best, 0.5) << r.out;
}

TEST_F(HostCli, APanoramaIsSearchedAtTheAnglesThatFitAndTheNextInputStill)
{
    // 4000 x 200, grey with Grace Hopper's face at the left: turned by 30
    // degrees it would need more than 4 x its pixels + 4 Mpx, by 15 it fits.
    const std::vector<uint8_t> photo = TopLeft("grace_hopper.jpg", 512, 330);
    std::vector<uint8_t> strip(size_t(4000) * 200 * 4, 120);
    for (int32_t y = 0; y < 200; ++y)
        std::copy_n(&photo[(static_cast<size_t>(y) + 130) * 512 * 4], 512 * 4, &strip[static_cast<size_t>(y) * 4000 * 4]);
    const std::string panorama = mDir + "/panorama.bmp";
    WriteBMP(strip, 4000, 200, panorama);
    const std::string still = kData + "/grace_hopper.jpg";

    const RunResult r = Run({panorama, still});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<nlohmann::json> records = Records(r.out);
    ASSERT_EQ(records.size(), 2u) << r.out;
    const nlohmann::json& wide = records[0];
    EXPECT_EQ(wide.at("angles"), nlohmann::json({0.0, -15.0, 15.0}));
    const nlohmann::json& leftOut = wide.at("anglesLeftOut");
    ASSERT_EQ(leftOut.size(), 2u) << r.out;
    EXPECT_EQ(leftOut[0].at("angle"), -30.0);
    EXPECT_EQ(leftOut[1].at("angle"), 30.0);
    for (const nlohmann::json& angle : leftOut)
        EXPECT_NE(angle.at("reason").get<std::string>().find("the turned picture would need"), std::string::npos);
    EXPECT_EQ(records[1].at("angles").size(), 5u);
    EXPECT_FALSE(records[1].contains("anglesLeftOut"));
    EXPECT_EQ(Boxes(records[1]).size(), 1u) << r.out;

    // The faces are those of a search of the angles that fit.
    const RunResult fitting = Run({panorama, "--rotations", "3"});
    ASSERT_EQ(fitting.code, 0) << fitting.err;
    const nlohmann::json three = Records(fitting.out).at(0);
    EXPECT_FALSE(three.contains("anglesLeftOut"));
    EXPECT_EQ(three.at("angles"), wide.at("angles"));
    EXPECT_EQ(three.at("faces"), wide.at("faces"));
    ASSERT_EQ(Boxes(wide).size(), 1u) << r.out;
    EXPECT_GE(Overlap(Boxes(wide)[0], Box{kGraceHopper.x, kGraceHopper.y - 130, kGraceHopper.width, kGraceHopper.height}), 0.5)
        << r.out;
}

TEST_F(HostCli, AVideoOfTwoShotsGivesTracksSplitAtTheCut)
{
    // Eight frames of one photograph, then eight of another, 512 x 512 each;
    // or the same photograph with red and blue swapped, whose face stays in
    // place, so that only the cut parts the tracks.
    const std::vector<uint8_t> first = TopLeft("grace_hopper.jpg", 512, 512);
    std::vector<uint8_t> swapped = first;
    // Each pixel has four bytes; exchanging bytes 0 and 2 swaps blue and red and leaves green and
    // alpha alone.
    for (size_t i = 0; i < swapped.size(); i += 4)
        std::swap(swapped[i], swapped[i + 2]);
    struct Case {
        const char* name;
        std::vector<uint8_t> second;
        // Kept as text because it is passed on as an argument; the step between analysed frames is
        // worked out from it below.
        const char* skip;
    };
    const Case cases[] = {{"another photograph", TopLeft("astronaut.png", 512, 512), "0"},
                          {"another photograph, every other frame", TopLeft("astronaut.png", 512, 512), "1"},
                          {"the same photograph recoloured", swapped, "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = mDir + "/two_shots.y4m";
        WriteText(path, TwoShotVideo(first, 8, c.second, 8));

        const RunResult r = Run({path, "--skip", c.skip});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::vector<nlohmann::json> records = Records(r.out);
        ASSERT_EQ(records.size(), 1u);
        const nlohmann::json& record = records[0];
        EXPECT_EQ(record.at("frameCount"), 16);
        EXPECT_DOUBLE_EQ(record.at("frameDuration").get<double>(), 0.04);
        // The start of the last frame, 15 x 0.04, and not the end of the video at 0.64.
        EXPECT_DOUBLE_EQ(record.at("endTime").get<double>(), 0.6);
        // A cut is named by the first frame after it: frames 0 to 7 are the first shot, 8 the
        // start of the second.
        EXPECT_EQ(record.at("sceneCuts"), nlohmann::json({8})) << r.out;
        EXPECT_FALSE(record.contains("truncated"));

        // Each shot's face is a track of its own, none crosses the cut; a
        // track names its first and last frame and time.
        const std::vector<std::vector<int32_t>> tracks = TrackFrames(record);
        // At least two, because a face may be lost and found again within a shot; what matters is
        // checked track by track.
        ASSERT_GE(tracks.size(), 2u) << r.out;
        bool before = false;
        bool after = false;
        for (size_t i = 0; i < tracks.size(); ++i) {
            const std::vector<int32_t>& track = tracks[i];
            const nlohmann::json& t = record.at("tracks")[i];
            ASSERT_GE(track.size(), 2u);
            EXPECT_EQ(t.at("id"), i);
            EXPECT_TRUE(std::is_sorted(track.begin(), track.end()));
            EXPECT_EQ(t.at("firstFrame"), track.front());
            EXPECT_EQ(t.at("lastFrame"), track.back());
            EXPECT_DOUBLE_EQ(t.at("lastTime").get<double>(), 0.04 * track.back());
            // A track lies wholly in frames 0 to 7 or wholly from 8 on. For the recoloured
            // photograph the face does not move, so position alone would join the two.
            EXPECT_TRUE(track.back() < 8 || track.front() >= 8) << r.out;
            before = before || track.back() < 8;
            after = after || track.front() >= 8;
        }
        // Without this, two tracks in the same shot would satisfy the checks in the loop.
        EXPECT_TRUE(before && after) << r.out;
        // The analysed frames are those the skip leaves.
        const int32_t step = std::stoi(c.skip) + 1;
        for (const nlohmann::json& frame : record.at("frames")) {
            EXPECT_EQ(frame.at("frame").get<int32_t>() % step, 0) << frame;
            // File names belong to folders of frames, not to the frames of a video file.
            EXPECT_FALSE(frame.contains("file"));
        }
        // A skip of 1 is a step of 2 and leaves 8 of the 16 frames, listed whether or not they
        // hold a face.
        EXPECT_EQ(record.at("frames").size(), static_cast<size_t>(16 / step)) << r.out;
    }
}

TEST_F(HostCli, AVideoIsReadInOnePassFromAFifoOrThePipeOfTheStandardInput)
{
    const std::vector<uint8_t> first = TopLeft("grace_hopper.jpg", 512, 512);
    const std::string file = mDir + "/video.y4m";
    WriteText(file, TwoShotVideo(first, 3, TopLeft("astronaut.png", 512, 512), 3));
    const std::string fifo = mDir + "/video.fifo";
    // Made before any run: otherwise the shell's redirection would create an ordinary file of that
    // name and nothing would test a pipe.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const RunResult fromFile = Run({file});
    ASSERT_EQ(fromFile.code, 0) << fromFile.err;
    const nlohmann::json expected = Records(fromFile.out).at(0);
    EXPECT_EQ(expected.at("frameCount"), 6);
    struct Case {
        const char* name;
        std::string before;
        std::string input;
    };
    // The & is needed: opening a FIFO for writing waits for a reader, so without it the shell
    // would never get to start the host. Each source gives its bytes once and cannot be rewound,
    // which rules out a second pass.
    const Case cases[] = {{"a FIFO", "cat '" + file + "' >'" + fifo + "' &", fifo},
                          {"the standard input", "cat '" + file + "' |", "-"},
                          {"/dev/stdin", "cat '" + file + "' |", "/dev/stdin"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = Run({c.input}, c.before);
        ASSERT_EQ(r.code, 0) << r.err;
        nlohmann::json record = Records(r.out).at(0);
        EXPECT_EQ(record.at("input"), c.input);
        // The input's name is the one field that may differ; with it made equal, the whole record
        // must match the run from the file.
        record["input"] = expected.at("input");
        EXPECT_EQ(record, expected);
    }

    // Progress into a file: no bar, one summary line.
    const RunResult told = Run({"-"}, "cat '" + file + "' |", "", false);
    ASSERT_EQ(told.code, 0) << told.err;
    EXPECT_EQ(told.err.find('\r'), std::string::npos) << told.err;
    EXPECT_EQ(std::count(told.err.begin(), told.err.end(), '\n'), 1) << told.err;
    EXPECT_NE(told.err.find("vexlune-host: -: 6 frames, "), std::string::npos) << told.err;
}

TEST_F(HostCli, AVideoCutOffInsideAFrameReportsTheCompleteFramesWithItsOwnCode)
{
    const std::vector<uint8_t> first = TopLeft("grace_hopper.jpg", 512, 512);
    const std::string whole = TwoShotVideo(first, 4, first, 0);
    // A frame is the six bytes of "FRAME" and its line end, then a full plane of brightness and
    // two quarter planes of colour: 393216 bytes for 512 x 512.
    const size_t frameBytes = 6 + 512 * 512 * 3 / 2;
    struct Case {
        const char* name;
        size_t cut; // bytes dropped from the end
        const char* reason;
    };
    // The first cut leaves the last frame's header and 1000 bytes of pixels, the second just
    // "FRA". Frames 0 to 2 stay whole in both.
    const Case cases[] = {{"inside the pixels", frameBytes - 6 - 1000, "after 1000 of its 393216 bytes"},
                          {"inside the frame header", frameBytes - 3, "inside a frame header"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = mDir + "/cut.y4m";
        WriteText(path, whole.substr(0, whole.size() - c.cut));
        // The same file is read by name, where its size could be looked up, and through a pipe,
        // where it cannot. Both must report alike.
        for (const std::string& before : {std::string(), "cat '" + path + "' |"}) {
            const RunResult r = Run({before.empty() ? path : "-"}, before);
            // A code of its own, so a script can tell a partial result from an unreadable input,
            // which gives 3.
            EXPECT_EQ(r.code, 6) << r.err;
            const std::vector<nlohmann::json> records = Records(r.out);
            ASSERT_EQ(records.size(), 1u) << r.out;
            EXPECT_EQ(records[0].at("frameCount"), 3);
            // One track through all three complete frames: the partial frame 3 adds no face and
            // does not cost the earlier ones.
            EXPECT_EQ(TrackFrames(records[0]), (std::vector<std::vector<int32_t>>{{0, 1, 2}})) << r.out;
            const std::string truncated = records[0].at("truncated");
            EXPECT_NE(truncated.find("frame 3 was dropped"), std::string::npos) << truncated;
            EXPECT_NE(truncated.find(c.reason), std::string::npos) << truncated;
            EXPECT_NE(r.err.find("frame 3 was dropped"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("the 3 complete frames are reported"), std::string::npos) << r.err;
        }
    }
}

TEST_F(HostCli, ADamagedFrameIsLeftOutAndNamedAndTheOtherFramesAreReported)
{
    // A stream of six frames whose fifth frame header is damaged: the four
    // before it are reported; where the next frame would begin is not known.
    const std::vector<uint8_t> face = TopLeft("grace_hopper.jpg", 512, 512);
    std::string video = TwoShotVideo(face, 6, face, 0);
    const size_t frameBytes = 6 + 512 * 512 * 3 / 2;
    const size_t fifth = video.size() - 2 * frameBytes;
    ASSERT_EQ(video.compare(fifth, 6, "FRAME\n"), 0);
    video.replace(fifth, 6, "FRAMX\n");
    const std::string damaged = mDir + "/damaged.y4m";
    WriteText(damaged, video);

    // A folder: f1, f2 and f4 are frames; f3.jpg is no picture and f5.png
    // of another size. The first file that decodes gives the size.
    const std::string folder = mDir + "/frames";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    WriteText(folder + "/f0.jpg", "");
    for (const char* name : {"f1.bmp", "f2.bmp", "f4.bmp"})
        WriteBMP(face, 512, 512, folder + "/" + name);
    WriteText(folder + "/f3.jpg", "not a picture");
    WriteText(folder + "/f5.png", ReadText(kData + "/astronaut.png").substr(0, 2000));
    const std::vector<uint8_t> small = TopLeft("grace_hopper.jpg", 256, 256);
    WriteBMP(small, 256, 256, folder + "/f6.bmp");

    struct Case {
        std::string input, before;
        int64_t frames;
        std::vector<std::string> files; // of a folder's frames
        std::vector<std::string> damage;
    };
    const Case cases[] = {
        {damaged, "", 4, {}, {"frame 4: damaged frame header; the stream is read no further"}},
        {"-", "cat '" + damaged + "' |", 4, {}, {"frame 4: damaged frame header; the stream is read no further"}},
        {folder,
         "",
         3,
         {"f1.bmp", "f2.bmp", "f4.bmp"},
         {folder + "/f0.jpg is empty", folder + "/f3.jpg is not a BMP, JPEG or PNG image", "cannot decode " + folder + "/f5.png",
          folder + "/f6.bmp is 256 x 256, the first frame f1.bmp 512 x 512"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const RunResult r = Run({c.input, "--frame-threads", "2"}, c.before);
        EXPECT_EQ(r.code, 6) << r.err;
        const std::vector<nlohmann::json> records = Records(r.out);
        ASSERT_EQ(records.size(), 1u) << r.out;
        const nlohmann::json& record = records[0];
        EXPECT_EQ(record.at("frameCount"), c.frames) << r.out;
        std::vector<int32_t> all;
        for (int32_t i = 0; i < c.frames; ++i)
            all.push_back(i);
        EXPECT_EQ(TrackFrames(record), (std::vector<std::vector<int32_t>>{all})) << r.out;
        std::vector<std::string> files;
        for (const nlohmann::json& frame : record.at("frames"))
            if (frame.contains("file"))
                files.push_back(frame.at("file"));
        EXPECT_EQ(files, c.files);
        const nlohmann::json& damage = record.at("damaged");
        ASSERT_EQ(damage.size(), c.damage.size()) << r.out;
        for (size_t k = 0; k < c.damage.size(); ++k) {
            EXPECT_EQ(damage[k].get<std::string>().rfind(c.damage[k], 0), 0u) << damage[k];
            EXPECT_NE(r.err.find("left out: " + c.damage[k]), std::string::npos) << r.err;
        }
        EXPECT_FALSE(record.contains("truncated"));
    }
}

TEST_F(HostCli, FramesInParallelGiveTheOutputOfOneFrameAfterTheOther)
{
    // Two shots of four frames each and, in one case, a fifth frame cut
    // off; with a skip the runs of frames that one object takes hold both
    // analysed and skipped frames, and runs cross the cut.
    const std::vector<uint8_t> first = TopLeft("grace_hopper.jpg", 512, 512);
    const std::string whole = TwoShotVideo(first, 4, TopLeft("astronaut.png", 512, 512), 5);
    struct Case {
        const char* name;
        const char* skip;
        size_t cut; // bytes dropped from the end
        int code;
    };
    // A skip of 2 analyses frames 0, 3 and 6. Dropping 1000 bytes spoils the last of the nine
    // frames, so eight are counted and the code is 6.
    const Case cases[] = {{"every frame", "0", 0, 0}, {"every third frame, the last one cut off", "2", 1000, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = mDir + "/video.y4m";
        WriteText(path, whole.substr(0, whole.size() - c.cut));
        // The run with one thread is the reference for the others.
        const RunResult one = Run({path, "--skip", c.skip, "--frame-threads", "1"});
        ASSERT_EQ(one.code, c.code) << one.err;
        EXPECT_EQ(Records(one.out).at(0).at("frameCount"), c.cut > 0 ? 8 : 9);
        for (const char* threads : {"2", "3"}) {
            const RunResult several = Run({path, "--skip", c.skip, "--frame-threads", threads});
            EXPECT_EQ(several.code, c.code) << several.err;
            // Compared as text, not as parsed JSON, so a different order of frames, tracks or keys
            // also fails.
            EXPECT_EQ(several.out, one.out) << threads << " threads";
            EXPECT_EQ(several.err, one.err) << threads << " threads";
        }
    }
}

TEST_F(HostCli, FramesWhoseSearchFailsInTheModuleAreReportedAsFailedWithTheirOwnCode)
{
    // The module's fault-injection point fails the search of every frame at
    // 0.1 s or later (frames 3 to 5 of six at 25 frames per second), as
    // memory running out inside the module does; ProcessFrame then writes
    // neither output.
    const std::vector<uint8_t> face = TopLeft("grace_hopper.jpg", 512, 512);
    const std::string whole = TwoShotVideo(face, 6, face, 0);
    const std::string path = mDir + "/video.y4m";
    WriteText(path, whole);
    const std::string cut = mDir + "/cut.y4m";
    WriteText(cut, whole.substr(0, whole.size() - 1000));
    const std::string fault = "VEXLUNE_FAULT_FRAME_SEARCH_FROM=0.1";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string environment;
        int code;
        std::vector<int64_t> failed; // empty: no "failedFrames"
        int64_t frames;
    };
    const Case cases[] = {
        {"no fault", {path}, "", 0, {}, 6},
        {"one object", {path, "--frame-threads", "1"}, fault, 7, {3, 4, 5}, 6},
        {"three objects", {path, "--frame-threads", "3"}, fault, 7, {3, 4, 5}, 6},
        {"skipping every other frame", {path, "--skip", "1"}, fault, 7, {4}, 6},
        // Failed frames in a cut-off video: 7 wins over 6.
        {"cut off as well", {cut}, fault, 7, {3, 4}, 5},
        // A still after the video is still searched; an unreadable input's 3 wins.
        {"with a missing still", {path, mDir + "/missing.jpg", kData + "/grace_hopper.jpg", "--upright"}, fault, 3,
         {3, 4, 5}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = Run(c.args, c.environment);
        EXPECT_EQ(r.code, c.code) << r.err;
        const std::vector<nlohmann::json> records = Records(r.out);
        ASSERT_EQ(records.size(), c.args.size() > 3 ? 3u : 1u) << r.out;
        const nlohmann::json& video = records[0];
        EXPECT_EQ(video.at("frameCount"), c.frames);
        if (c.failed.empty()) {
            EXPECT_FALSE(video.contains("failedFrames")) << r.out;
            continue;
        }
        EXPECT_EQ(video.at("failedFrames"), nlohmann::json(c.failed)) << r.out;
        // The failed frames have no faces, and are not listed as frames without faces.
        for (const nlohmann::json& frame : video.at("frames")) {
            EXPECT_LT(frame.at("frame").get<int64_t>(), 3) << r.out;
            EXPECT_EQ(frame.at("faces").size(), 1u) << r.out;
        }
        EXPECT_NE(r.err.find("the module's search failed on " + std::to_string(c.failed.size()) + " frames"),
                  std::string::npos) << r.err;
        if (records.size() == 3) {
            EXPECT_EQ(records[2].at("faces").size(), 1u) << r.out;
        }
    }
}

TEST_F(HostCli, AFolderOfFramesIsTakenInNaturalOrderAtTheGivenRate)
{
    // f1, f2 and f10 hold one photograph, f3 another: in byte order f10
    // would come second and make two cuts.
    const std::string folder = mDir + "/frames";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::vector<uint8_t> face = TopLeft("grace_hopper.jpg", 512, 512);
    const std::vector<uint8_t> other = TopLeft("astronaut.png", 512, 512);
    // Two numbers of one digit and two of two digits, so that natural order and byte order differ.
    for (const char* name : {"f1.bmp", "f2.bmp", "f10.bmp", "f11.bmp"})
        WriteBMP(face, 512, 512, folder + "/" + name);
    WriteBMP(other, 512, 512, folder + "/f20.bmp");
    // A file that is no picture is passed over: the count below stays at five and the run
    // succeeds.
    WriteText(folder + "/notes.txt", "not a frame");
    const RunResult r = Run({folder, "--fps", "10"});
    ASSERT_EQ(r.code, 0) << r.err;
    const nlohmann::json record = Records(r.out).at(0);
    EXPECT_EQ(record.at("frameCount"), 5) << r.out;
    // A folder has no rate of its own, so this follows from --fps: a tenth of a second per frame.
    EXPECT_DOUBLE_EQ(record.at("frameDuration").get<double>(), 0.1);
    EXPECT_EQ(record.at("sceneCuts"), nlohmann::json({4})) << r.out;
    std::vector<std::string> files;
    for (const nlohmann::json& frame : record.at("frames"))
        files.push_back(frame.at("file"));
    // The list of names tells the two orders apart: by bytes it would run f1, f10, f11, f2, f20.
    EXPECT_EQ(files, (std::vector<std::string>{"f1.bmp", "f2.bmp", "f10.bmp", "f11.bmp", "f20.bmp"}));
    const std::vector<std::vector<int32_t>> tracks = TrackFrames(record);
    ASSERT_FALSE(tracks.empty()) << r.out;
    // The face is in the same place in the first four frames, so they form one track, which ends
    // before the cut at 4.
    EXPECT_EQ(tracks[0], (std::vector<int32_t>{0, 1, 2, 3}));
    for (const nlohmann::json& face : record.at("tracks")[0].at("faces"))
        EXPECT_GE(Overlap(BoxOf(face), kGraceHopper), 0.5);
}

TEST_F(HostCli, HelpVersionAndAFullDisk)
{
    const RunResult help = Run({"--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* text : {"JSON Lines", "--detector", "file name in the module's folder", "JPEG (.jpg, .jpeg) or BMP",
                             "--upright", "--rotation-step", "Exit codes"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    // Each option says the inputs it is for; no timing of one machine.
    struct OptionFor {
        const char* option;
        const char* inputs;
    };
    const OptionFor options[] = {{"--rotations N", "still:"}, {"--rotation-step DEG", "still:"}, {"--upright ", "still:"},
                                 {"--filter ", "still:"},     {"--no-filter ", "still:"},        {"--draw FILE", "one still:"},
                                 {"--skip N", "video:"},      {"--frame-threads N", "video:"},   {"--fps RATE", "folder of frames:"},
                                 {"--detector NAME", "stills and videos:"}};
    for (const OptionFor& o : options) {
        const size_t at = help.out.find("  " + std::string(o.option));
        ASSERT_NE(at, std::string::npos) << o.option;
        const size_t line = help.out.find_first_not_of(' ', help.out.find_first_of(" \n", at + 2 + std::strlen(o.option)));
        const size_t text = help.out.find(o.inputs, at);
        EXPECT_NE(text, std::string::npos) << o.option;
        EXPECT_LT(text, help.out.find("\n  --", line)) << o.option; // on the option's own line
    }
    EXPECT_EQ(help.out.find("cores"), std::string::npos);
    const RunResult version = Run({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.rfind("vexlune-host ", 0), 0u) << version.out;

    // The results cannot be written: a failure, named with the system's reason.
    const RunResult full = Run({kData + "/grace_hopper.jpg", "--upright"}, "", "/dev/full");
    EXPECT_EQ(full.code, 5) << full.err;
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;

    // A pipe whose reader is gone before the first record: no end by SIGPIPE.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    const RunResult closed = Run({kData + "/grace_hopper.jpg", "--upright"}, "", "&" + std::to_string(fds[1]));
    ::close(fds[1]);
    EXPECT_EQ(closed.code, 5) << closed.err;
    EXPECT_NE(closed.err.find("cannot write the results to the standard output: Broken pipe"), std::string::npos)
        << closed.err;
}

TEST_F(HostCli, TheModuleNamedIsExactlyTheFileLoaded)
{
    // A plain name is the file in the current folder: here a text file, while
    // the library path holds a real module of that name.
    const std::string here = mDir + "/here";
    const std::string lib = mDir + "/lib";
    ASSERT_EQ(::mkdir(here.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(lib.c_str(), 0700), 0);
    WriteText(here + "/Vexlune.so", "not a module");
    ASSERT_EQ(::symlink(VEXLUNE_MODULE_DIR "/Vexlune.so", (lib + "/Vexlune.so").c_str()), 0);
    const std::string still = kData + "/grace_hopper.jpg";
    const RunResult junk = Run({still, "--upright", "--module", "Vexlune.so"}, "cd '" + here + "' && LD_LIBRARY_PATH='" + lib + "'");
    EXPECT_EQ(junk.code, 4) << junk.err;
    EXPECT_NE(junk.err.find("cannot load the module Vexlune.so"), std::string::npos) << junk.err;
    EXPECT_EQ(junk.out, "");

    // In the module's own folder the plain name loads it.
    const RunResult real = Run({still, "--upright", "--module", "Vexlune.so"}, "cd '" VEXLUNE_MODULE_DIR "' &&");
    EXPECT_EQ(real.code, 0) << real.err;
    EXPECT_EQ(Boxes(Records(real.out).at(0)).size(), 1u) << real.out;
}

TEST_F(HostCli, BadInputEndsWithAMessageAndANonZeroCode)
{
    const std::string frame(512 * 512 * 3 / 2, '\x80');
    WriteText(mDir + "/yuv444.y4m", "YUV4MPEG2 W16 H16 F25:1 C444\nFRAME\n" + std::string(16 * 16 * 3, '\x80'));
    WriteText(mDir + "/video.y4m", "YUV4MPEG2 W16 H16 F25:1\nFRAME\n" + std::string(16 * 16 * 3 / 2, '\x80'));
    WriteText(mDir + "/ten_bit.y4m", "YUV4MPEG2 W16 H16 C420p10\n");
    WriteText(mDir + "/huge.y4m", "YUV4MPEG2 W100000 H100000\n");
    WriteText(mDir + "/no_size.y4m", "YUV4MPEG2 F25:1\n");
    WriteText(mDir + "/bad_rate.y4m", "YUV4MPEG2 W16 H16 F25:0\n");
    WriteText(mDir + "/fast.y4m", "YUV4MPEG2 W16 H16 F999999999:1\nFRAME\n" + std::string(16 * 16 * 3 / 2, '\x80'));
    WriteText(mDir + "/bad_frame.y4m", "YUV4MPEG2 W16 H16\nFRAMES\n" + std::string(384, '\x80'));
    WriteText(mDir + "/empty.y4m", "YUV4MPEG2 W16 H16\n");
    WriteText(mDir + "/cut_first.y4m", "YUV4MPEG2 W16 H16\nFRAME\n" + std::string(100, '\x80'));
    WriteText(mDir + "/text.jpg", "hello");
    WriteText(mDir + "/clip.mp4", std::string("\0\0\0\x20", 4) + "ftypisom" + std::string(100, '\0'));
    WriteText(mDir + "/empty.png", "");
    const std::string photo = ReadText(kData + "/grace_hopper.jpg");
    WriteText(mDir + "/cut_off.jpg", photo.substr(0, 600));
    // An 8-bit BMP with a palette: a valid file the decoder does not read.
    std::string bmp = "BM" + std::string(52, '\0');
    bmp[10] = 54; // pixels at 1078 = 54 + 4 * 256
    bmp[11] = 4;
    bmp[14] = 40;
    bmp[18] = 4;
    bmp[22] = 4;
    bmp[26] = 1;
    bmp[28] = 8;
    WriteText(mDir + "/palette.bmp", bmp + std::string(1024 + 16, '\0'));
    // A top-down 24-bit BMP of 2 x 2 (height -2), which the decoder refuses.
    std::string topDown = "BM" + std::string(52, '\0');
    topDown[10] = 54;
    topDown[14] = 40;
    topDown[18] = 2;
    for (int i = 22; i < 26; ++i)
        topDown[i] = i == 22 ? '\xFE' : '\xFF';
    topDown[26] = 1;
    topDown[28] = 24;
    WriteText(mDir + "/top_down.bmp", topDown + std::string(16, '\x40'));
    ASSERT_EQ(::mkdir((mDir + "/no_frames").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((mDir + "/mixed").c_str(), 0700), 0);
    WriteText(mDir + "/mixed/a.jpg", photo);
    WriteText(mDir + "/mixed/b.png", ReadText(kData + "/astronaut.png"));
    ASSERT_EQ(::mkdir((mDir + "/junk_frames").c_str(), 0700), 0);
    WriteText(mDir + "/junk_frames/a.jpg", "not a picture");
    WriteText(mDir + "/junk_frames/b.png", "nor this");
    // A copy of the module with a model and no filter beside it (the module
    // reads its files from the folder it really lies in).
    ASSERT_EQ(::mkdir((mDir + "/bare").c_str(), 0700), 0);
    for (const char* file : {"Vexlune.so", "Detector2.bin"})
        WriteText(mDir + "/bare/" + file, ReadText(std::string(VEXLUNE_MODULE_DIR "/") + file));
    const std::string still = kData + "/grace_hopper.jpg";

    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {{}, 2, "INPUT is required"},
        {{still, "--frobnicate"}, 2, "--frobnicate"},
        {{still, "--skip", "-1"}, 2, "--skip"},
        {{still, "--skip", "x"}, 2, "--skip"},
        {{still, "--frame-threads", "0"}, 2, "--frame-threads"},
        {{still, "--skip"}, 2, "--skip"},
        {{still, "--rotation-step", "120"}, 2, "--rotation-step"},
        {{still, "--rotations", "0"}, 2, "--rotations"},
        {{still, "--rotations", "3", "--upright"}, 2, "give one of them"},
        {{still, "--upright", "--rotation-step", "10"}, 2, "contradict each other"},
        {{still, "--rotations", "64"}, 2, "--rotations: 64 with steps of 15 degrees: at most 24 angles"},
        {{still, "--rotations", "5", "--rotation-step", "90"}, 2, "at most 4 angles up to the half turn"},
        {{mDir + "/video.y4m", "--rotations", "3"}, 2, "--rotations is for a still image, and no input"},
        {{mDir + "/video.y4m", mDir + "/no_frames", "--no-filter"}, 2, "--no-filter is for a still image"},
        {{still, "--skip", "1"}, 2, "--skip is for a video"},
        {{still, still, "--frame-threads", "2"}, 2, "--frame-threads is for a video"},
        {{still, "--draw", mDir + "/out.png"}, 2, "JPEG (.jpg, .jpeg) or BMP (.bmp) files only"},
        {{still, still, "--draw", mDir + "/out.jpg"}, 2, "one still image"},
        {{still, "--fps", "30"}, 2, "for folders of frames"},
        {{mDir + "/video.y4m", "--fps", "30"}, 2, "for folders of frames"},
        {{mDir + "/no_frames", "--fps", "0"}, 2, "--fps"},
        {{mDir + "/video.y4m", "--draw", mDir + "/x.jpg"}, 2, "for a still image"},
        {{still, "--detector", "../module/Detector1.bin"}, 2, "not a path"},
        {{mDir + "/missing.jpg"}, 3, "cannot read " + mDir + "/missing.jpg: No such file or directory"},
        {{mDir + "/text.jpg"}, 3, "is not a BMP, JPEG or PNG image (nor a YUV4MPEG2 video or a folder of frames)"},
        {{mDir + "/clip.mp4"}, 3, "is an MP4 or QuickTime video, which is not read: give videos as YUV4MPEG2"},
        {{mDir + "/empty.png"}, 3, "is empty"},
        {{mDir + "/cut_off.jpg"}, 3, "the JPEG data is damaged, cut off"},
        {{mDir + "/palette.bmp"}, 3, "a BMP of 8 bits per pixel: only uncompressed 24- and 32-bit BMPs"},
        {{mDir + "/top_down.bmp"}, 3, "is a top-down BMP (its height is negative): only bottom-up BMPs"},
        {{mDir + "/fast.y4m"}, 3, "the frame rate F999999999:1 in the header of " + mDir + "/fast.y4m is outside"},
        {{mDir + "/yuv444.y4m"}, 3, "unsupported colour space C444"},
        {{mDir + "/ten_bit.y4m"}, 3, "unsupported colour space"},
        {{mDir + "/huge.y4m"}, 3, "too large"},
        {{mDir + "/no_size.y4m"}, 3, "no frame size"},
        {{mDir + "/bad_rate.y4m"}, 3, "bad frame rate"},
        {{mDir + "/bad_frame.y4m"}, 3, "damaged frame header"},
        {{mDir + "/empty.y4m"}, 3, "holds no complete frame"},
        {{mDir + "/cut_first.y4m"}, 3, "holds no complete frame: frame 0 was dropped"},
        {{mDir + "/no_frames"}, 3, "holds no BMP, JPEG or PNG frames"},
        {{mDir + "/junk_frames"}, 3, "holds no complete frame: " + mDir + "/junk_frames/a.jpg is not a BMP"},
        {{still, "--draw", mDir + "/none/x.jpg"}, 5, "cannot write " + mDir + "/none/x.jpg: No such file or directory"},
        {{still, "--module", mDir + "/Vexlune.so"}, 4, "no module at"},
        {{still, "--module", mDir + "/text.jpg"}, 4, "cannot load the module"},
        {{still, "--detector", "Detector9.bin"}, 4, "the detector model Detector9.bin is not in " VEXLUNE_MODULE_DIR},
        {{mDir + "/mixed", "--detector", "Detector9.bin"}, 4, "Detector9.bin is not in"},
        {{still, "--filter", "--detector", "Detector2.bin", "--module", mDir + "/bare/Vexlune.so"}, 4,
         "the filter model FilterDetector2.bin is not in " + mDir + "/bare"},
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
        // No source locations or addresses reach the user (the test's own
        // random folder name may hold "0x").
        std::string err = r.err;
        for (size_t at = err.find(mDir); at != std::string::npos; at = err.find(mDir, at))
            err.replace(at, mDir.size(), "DIR");
        EXPECT_EQ(err.find(".cpp"), std::string::npos) << r.err;
        EXPECT_EQ(err.find("0x"), std::string::npos) << r.err;
        if (c.code == 3) {
            const std::vector<nlohmann::json> records = Records(r.out);
            ASSERT_EQ(records.size(), 1u) << r.out;
            EXPECT_NE(records[0].at("error").get<std::string>().find(c.message), std::string::npos);
        } else if (c.code != 5) {
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST_F(HostCli, TheScoreIsTheDetectorsConfidenceOnEveryRoadAndTheFiltersMarginHasAKeyOfItsOwn)
{
    const std::string grace = kData + "/grace_hopper.jpg";
    const std::string astronaut = kData + "/astronaut.png";
    struct Case {
        std::vector<std::string> args;
        bool filtered;
    };
    const Case cases[] = {
        {{grace, astronaut}, true},                                      // the default search, filtered
        {{grace, astronaut, "--upright"}, true},
        {{grace, astronaut, "--upright", "--no-filter"}, false},
        {{grace, astronaut, "--upright", "--detector", "Detector2.bin"}, true},
        {{grace, astronaut, "--upright", "--detector", "Detector2.bin", "--no-filter"}, false},
    };
    std::vector<nlohmann::json> runs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const RunResult r = Run(c.args);
        ASSERT_EQ(r.code, 0) << r.err;
        const std::vector<nlohmann::json> records = Records(r.out);
        ASSERT_EQ(records.size(), 2u) << r.out;
        for (const nlohmann::json& record : records) {
            EXPECT_EQ(record.at("filtered"), c.filtered);
            ASSERT_FALSE(record.at("faces").empty()) << r.out;
            for (const nlohmann::json& face : record.at("faces")) {
                const double score = face.at("score").get<double>();
                EXPECT_GE(score, 0.0) << face;
                EXPECT_LE(score, 1.0) << face;
                EXPECT_EQ(face.contains("filterScore"), c.filtered) << face;
            }
        }
        runs.push_back(records[0]);
    }
    // Upright, with the filter and without: the same face of the same
    // detector, the same score; the filter's margin is another number.
    const nlohmann::json& filtered = runs[1].at("faces").at(0);
    const nlohmann::json& plain = runs[2].at("faces").at(0);
    EXPECT_EQ(filtered.at("box"), plain.at("box"));
    EXPECT_EQ(filtered.at("score"), plain.at("score"));
    EXPECT_NE(filtered.at("filterScore"), plain.at("score"));
}

TEST_F(HostCli, APhonePhotoIsSearchedAsShownByItsExifOrientation)
{
    // Grace Hopper's photograph stored as a phone stores it, turned the
    // other way from how the EXIF Orientation shows it (3: half a turn; 6:
    // shown a quarter clockwise, so stored a quarter anticlockwise; 8: the
    // reverse); a damaged EXIF leaves the stored picture, here upright.
    using namespace TestSupport;
    const std::vector<uint8_t> upright = TopLeft("grace_hopper.jpg", 512, 600);
    struct Case {
        const char* name;
        int32_t orientation;    // reported
        int32_t storedTurns;    // quarter turns clockwise of the stored picture
        std::string tiff;
    };
    const Case cases[] = {
        {"1", 1, 0, OrientationTiff(1, false)},
        {"3", 3, 2, OrientationTiff(3, true)},
        {"6", 6, 3, OrientationTiff(6, false)},
        {"8", 8, 1, OrientationTiff(8, true)},
        {"damaged", 1, 0, OrientationTiff(6, false, 3, 1, 60000)},
    };
    std::vector<std::string> args = {"--upright"};
    for (const Case& c : cases) {
        int32_t width = 512;
        int32_t height = 600;
        const std::vector<uint8_t> stored = TurnedClockwise(upright, width, height, c.storedTurns);
        const std::string path = mDir + "/phone_" + c.name + ".jpg";
        WriteText(path, WithSegment(EncodedJPEG(stored, width, height), ExifSegment(c.tiff)));
        args.push_back(path);
    }
    const RunResult r = Run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<nlohmann::json> records = Records(r.out);
    ASSERT_EQ(records.size(), std::size(cases)) << r.out;
    const std::vector<Box> first = Boxes(records[0]);
    ASSERT_EQ(first.size(), 1u) << r.out;
    EXPECT_GE(Overlap(first[0], kGraceHopper), 0.5) << r.out;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const nlohmann::json& record = records[i];
        EXPECT_EQ(record.at("orientation"), cases[i].orientation);
        EXPECT_EQ(record.at("width"), 512);
        EXPECT_EQ(record.at("height"), 600);
        // Boxes in the picture as shown: the upright photograph's face.
        const std::vector<Box> faces = Boxes(record);
        ASSERT_EQ(faces.size(), 1u) << record;
        EXPECT_GE(Overlap(faces[0], first[0]), 0.85) << record;
    }
}

TEST_F(HostCli, APictureOverThePixelLimitIsReportedWithTheLimitNamed)
{
    // A valid 9000 x 9000 grey PNG (81,000,000 pixels), deflated a row at a time.
    std::string rows;
    {
        const std::string row(9001, '\0'); // the filter byte and 9000 grey pixels
        z_stream z{};
        ASSERT_EQ(deflateInit(&z, 9), Z_OK);
        std::vector<unsigned char> buffer(1 << 16);
        for (int32_t y = 0; y <= 9000; ++y) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
            z.avail_in = y < 9000 ? static_cast<uInt>(row.size()) : 0;
            int status = Z_OK;
            do {
                z.next_out = buffer.data();
                z.avail_out = static_cast<uInt>(buffer.size());
                status = deflate(&z, y < 9000 ? Z_NO_FLUSH : Z_FINISH);
                rows.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
            } while (z.avail_out == 0 || (y == 9000 && status != Z_STREAM_END));
        }
        deflateEnd(&z);
    }
    auto chunk = [](const std::string& type, const std::string& data) {
        const std::string body = type + data;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        return TestSupport::Word(static_cast<uint32_t>(data.size()), 4, true) + body +
               TestSupport::Word(static_cast<uint32_t>(crc), 4, true);
    };
    const std::string header = TestSupport::Word(9000, 4, true) + TestSupport::Word(9000, 4, true) +
                               std::string("\x08\x00\x00\x00\x00", 5);
    WriteText(mDir + "/large.png",
              std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", rows) + chunk("IEND", ""));
    // A BMP and a JPEG whose headers claim as much.
    std::string bmp = "BM" + std::string(52, '\0');
    bmp[10] = 54;
    bmp[14] = 40;
    bmp.replace(18, 8, TestSupport::Word(9000, 4, false) + TestSupport::Word(9000, 4, false));
    bmp[26] = 1;
    bmp[28] = 24;
    WriteText(mDir + "/large.bmp", bmp + std::string(64, '\0'));
    std::string jpeg = ReadText(kData + "/grace_hopper.jpg");
    const size_t frame = jpeg.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    jpeg.replace(frame + 5, 4, TestSupport::Word(9000, 2, true) + TestSupport::Word(9000, 2, true));
    WriteText(mDir + "/large.jpg", jpeg);

    for (const char* kind : {"PNG", "BMP", "JPEG"}) {
        SCOPED_TRACE(kind);
        std::string ext = kind == std::string("JPEG") ? "jpg" : kind;
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        const RunResult r = Run({mDir + "/large." + ext, "--upright"});
        EXPECT_EQ(r.code, 3) << r.err;
        const std::string expected = std::string("is a ") + kind + " of 9000 x 9000 = 81000000 pixels: over the limit " +
                                     "of 2^26 = 67108864 pixels";
        EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
    }
}

TEST_F(HostCli, OptionsApplyWhereTheyCanAndAreRefusedWhereNoInputTakesThem)
{
    const std::string still = mDir + "/small.bmp";
    WriteBMP(TopLeft("grace_hopper.jpg", 256, 256), 256, 256, still);
    const std::string video = mDir + "/video.y4m";
    const std::vector<uint8_t> face = TopLeft("grace_hopper.jpg", 512, 512);
    WriteText(video, TwoShotVideo(face, 4, face, 0));

    // A still and a video: each takes the options that are for it.
    const RunResult mixed = Run({still, video, "--upright", "--no-filter", "--skip", "1", "--frame-threads", "2"});
    ASSERT_EQ(mixed.code, 0) << mixed.err;
    const std::vector<nlohmann::json> records = Records(mixed.out);
    ASSERT_EQ(records.size(), 2u) << mixed.out;
    EXPECT_EQ(records[0].at("angles"), nlohmann::json({0.0}));
    EXPECT_EQ(records[0].at("filtered"), false);
    EXPECT_EQ(records[1].at("skipFrames"), 1);

    // The most angles of a step: up to the half turn, -180 once.
    const RunResult most = Run({still, "--rotations", "6", "--rotation-step", "60"});
    ASSERT_EQ(most.code, 0) << most.err;
    EXPECT_EQ(Records(most.out).at(0).at("angles"), nlohmann::json({0.0, -60.0, 60.0, -120.0, 120.0, -180.0}));

    // From a pipe, whose kind is known once it is read.
    struct Case {
        std::string input;
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {still, {"--skip", "1"}, "--skip is for a video"},
        {still, {"--fps", "5"}, "--fps is for folders of frames"},
        {video, {"--upright"}, "--upright is for a still image"},
        {video, {"--filter"}, "--filter is for a still image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        std::vector<std::string> args = {"-"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = Run(args, "cat '" + c.input + "' |");
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(HostCli, AVideosRecordListsEveryAnalysedFrameWithTimesAndAnglesInOneForm)
{
    // Two frames of a face, two grey ones, at 30000/1001 frames per second.
    const std::vector<uint8_t> face = TopLeft("grace_hopper.jpg", 512, 512);
    const std::vector<uint8_t> grey(face.size(), 128);
    std::string video = VexluneHostTool::Y4MHeader(512, 512, 30000, 1001);
    for (const std::vector<uint8_t>* frame : {&face, &face, &grey, &grey})
        video += VexluneHostTool::Y4MFrame(frame->data(), 512, 512, false);
    const std::string path = mDir + "/ntsc.y4m";
    WriteText(path, video);

    const RunResult r = Run({path, "--verbose"});
    ASSERT_EQ(r.code, 0) << r.err;
    const nlohmann::json record = Records(r.out).at(0);
    const nlohmann::json& frames = record.at("frames");
    ASSERT_EQ(frames.size(), 4u) << r.out;
    const size_t facesOf[] = {1, 1, 0, 0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(frames[i].at("frame"), i);
        EXPECT_EQ(frames[i].at("faces").size(), facesOf[i]) << frames[i];
    }
    // Seconds in whole 100 ns ticks everywhere, the module's time codes as
    // well as the host's own frame duration.
    for (const char* text : {"\"frameDuration\":0.0333667,", "\"endTime\":0.1001,", "\"time\":0.0333667,"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    // Angles printed with at most 6 decimals.
    for (size_t at = r.out.find("\"rotation\":"); at != std::string::npos; at = r.out.find("\"rotation\":", at + 1)) {
        const std::string number = r.out.substr(at + 11, r.out.find_first_of(",}", at) - at - 11);
        const size_t dot = number.find('.');
        EXPECT_TRUE(dot == std::string::npos || number.size() - dot - 1 <= 6) << number;
    }
    // --verbose: the host's own steps; the module's notes stay in its log.
    EXPECT_NE(r.err.find("vexlune-host: loading the module"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("FD List"), std::string::npos) << r.err;

    // The default frame objects: 4, or one per processor where the tool may
    // run on fewer.
    struct Case {
        const char* processors; // for taskset
        const char* objects;
    };
    const Case cases[] = {{"0", "1 faces objects"}, {"0,1", "2 faces objects"}, {"0-4", "4 faces objects"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.processors);
        if (c.processors == std::string("0-4") && ::sysconf(_SC_NPROCESSORS_ONLN) < 5)
            continue;
        const RunResult limited = Run({path, "--verbose"}, std::string("taskset -c ") + c.processors);
        if (limited.code == 1)
            continue; // taskset could not set those processors here (the tool never ends with 1)
        ASSERT_EQ(limited.code, 0) << limited.err;
        EXPECT_NE(limited.err.find(c.objects), std::string::npos) << limited.err;
        EXPECT_EQ(limited.out, r.out);
    }
}

namespace {

// grace_hopper's top-left 512 x 512 shrunk to 128 x 128 (4 x 4 pixels
// averaged), rows from the top: a frame small enough for long videos, with
// a face of about 47 pixels; with swapped set, red and blue swapped, which
// the cut detector parts from the first while the face stays in place.
std::vector<uint8_t> SmallFace(bool swapped)
{
    const std::vector<uint8_t> large = TopLeft("grace_hopper.jpg", 512, 512);
    std::vector<uint8_t> small(128 * 128 * 4);
    for (size_t y = 0; y < 128; ++y)
        for (size_t x = 0; x < 128; ++x)
            for (size_t c = 0; c < 4; ++c) {
                int sum = 0;
                for (size_t dy = 0; dy < 4; ++dy)
                    for (size_t dx = 0; dx < 4; ++dx)
                        sum += large[((4 * y + dy) * 512 + 4 * x + dx) * 4 + c];
                const size_t from = swapped && c != 1 && c != 3 ? 2 - c : c;
                small[(y * 128 + x) * 4 + from] = static_cast<uint8_t>(sum / 16);
            }
    return small;
}

// The frames of shots of shotLength frames each, the pictures of a and b in
// turn (one YUV4MPEG2 frame each).
std::string AlternatingShots(const std::string& a, const std::string& b, int64_t frames, int64_t shotLength)
{
    std::string video;
    for (int64_t i = 0; i < frames; ++i)
        video += (i / shotLength) % 2 == 0 ? a : b;
    return video;
}

// "the data of at most N frames held at once" of a --verbose run.
int64_t PeakHeld(const std::string& err)
{
    const std::string text = "the data of at most ";
    const size_t at = err.find(text);
    return at == std::string::npos ? -1 : std::stoll(err.substr(at + text.size()));
}

// Starts the host (--quiet and args) with its standard input from the
// descriptor in (closing notInChild there, -1 for none) and its outputs into
// the files out and err; answers its process id, or -1.
pid_t SpawnHost(const std::vector<std::string>& args, int in, int notInChild, const std::string& out,
                const std::string& err)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, 0);
    if (notInChild >= 0)
        posix_spawn_file_actions_addclose(&actions, notInChild);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<const char*> argv = {VEXLUNE_HOST_PATH, "--quiet"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, VEXLUNE_HOST_PATH, &actions, nullptr, const_cast<char* const*>(argv.data()),
                                 environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits for a file to hold text, up to a minute; false when it never does.
bool AwaitText(const std::string& path, const std::string& text)
{
    for (int wait = 0; wait < 600; ++wait) {
        if (ReadText(path).find(text) != std::string::npos)
            return true;
        ::usleep(100000);
    }
    return false;
}

// The shots of a video's record, [first, end) each, from its cuts and frame count.
std::vector<std::pair<int64_t, int64_t>> Shots(const nlohmann::json& record)
{
    std::vector<std::pair<int64_t, int64_t>> shots;
    int64_t first = 0;
    for (const nlohmann::json& cut : record.at("sceneCuts")) {
        shots.emplace_back(first, cut.get<int64_t>());
        first = cut.get<int64_t>();
    }
    shots.emplace_back(first, record.at("frameCount").get<int64_t>());
    return shots;
}

// Every shot of the record with two frames or more holds a track of its
// face from its first frame to its last, and no track crosses a cut.
void ExpectATrackPerShot(const nlohmann::json& record)
{
    const std::vector<std::pair<int64_t, int64_t>> shots = Shots(record);
    for (const std::pair<int64_t, int64_t>& shot : shots) {
        bool found = false;
        for (const nlohmann::json& track : record.at("tracks")) {
            const int64_t first = track.at("firstFrame");
            const int64_t last = track.at("lastFrame");
            if (first >= shot.first && first < shot.second) {
                EXPECT_LT(last, shot.second) << track;
                found = found || (first == shot.first && last == shot.second - 1);
            }
        }
        EXPECT_TRUE(found || shot.second - shot.first < 2) << "shot " << shot.first << " to " << shot.second;
    }
}

} // namespace

TEST_F(HostCli, ALongVideoHoldsTheDataOfOneShotAndTheFramesInFlightAtMost)
{
    // Frames without faces are held only while in flight; frames with faces
    // until their shot's cut. The bound: the frames of the longest shot that
    // have faces, the read-ahead and, with objects in parallel, their
    // commit window.
    const std::string face = VexluneHostTool::Y4MFrame(SmallFace(false).data(), 128, 128, false);
    const std::string recoloured = VexluneHostTool::Y4MFrame(SmallFace(true).data(), 128, 128, false);
    const std::vector<uint8_t> black(16 * 16 * 4, 0);
    const std::vector<uint8_t> white(16 * 16 * 4, 255);
    const std::string dark = VexluneHostTool::Y4MFrame(black.data(), 16, 16, false);
    const std::string light = VexluneHostTool::Y4MFrame(white.data(), 16, 16, false);
    struct Case {
        const char* name;
        std::string video;
        int64_t frames, shotLength, facedShot; // facedShot: the frames of a shot that have faces
        int64_t threads;
    };
    const Case cases[] = {
        {"tiny frames without faces", VexluneHostTool::Y4MHeader(16, 16, 25, 1) + AlternatingShots(dark, light, 20000, 500),
         20000, 500, 0, 1},
        {"tiny frames, three objects", VexluneHostTool::Y4MHeader(16, 16, 25, 1) + AlternatingShots(dark, light, 20000, 500),
         20000, 500, 0, 3},
        {"a face in every frame", VexluneHostTool::Y4MHeader(128, 128, 25, 1) + AlternatingShots(face, recoloured, 240, 30),
         240, 30, 30, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = mDir + "/long.y4m";
        WriteText(path, c.video);
        const RunResult r = Run({path, "--verbose", "--frame-threads", std::to_string(c.threads)});
        ASSERT_EQ(r.code, 0) << r.err;
        const nlohmann::json record = Records(r.out).at(0);
        EXPECT_EQ(record.at("frameCount"), c.frames);
        EXPECT_EQ(record.at("frames").size(), static_cast<size_t>(c.frames));
        EXPECT_EQ(Shots(record).size(), static_cast<size_t>(c.frames / c.shotLength)) << record.at("sceneCuts");
        const int64_t inFlight = static_cast<int64_t>(VexluneHostTool::ReadAheadSource::kDepth) + 1 +
                                 (c.threads > 1 ? c.threads * (VexluneHostTool::kCommitWindow +
                                                               static_cast<int64_t>(VexluneHostTool::kFramesPerObject))
                                                : 0);
        const int64_t peak = PeakHeld(r.err);
        EXPECT_GE(peak, c.facedShot) << r.err;
        EXPECT_LE(peak, c.facedShot + inFlight) << r.err;
        if (c.facedShot > 0)
            ExpectATrackPerShot(record);
        else
            EXPECT_EQ(record.at("tracks").size(), 0u);
    }
}

TEST_F(HostCli, ASignalEndsTheRecordOfAnEndlessPipeWithTheFramesSoFar)
{
    // A pipe that never ends: shots of 20 frames of a face, recoloured in
    // turn, written until the host stops reading.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string shots = AlternatingShots(VexluneHostTool::Y4MFrame(SmallFace(false).data(), 128, 128, false),
                                               VexluneHostTool::Y4MFrame(SmallFace(true).data(), 128, 128, false), 40, 20);
    struct Case {
        int signal;
        const char* name;
    };
    for (const Case& c : {Case{SIGTERM, "SIGTERM"}, Case{SIGINT, "SIGINT"}}) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const std::string out = mDir + "/out.json";
        const pid_t pid = SpawnHost({"--frame-threads", "2", "-"}, fds[0], fds[1], out, mDir + "/err.txt");
        ASSERT_GT(pid, 0);
        ::close(fds[0]);
        // The writer owns its end of the pipe: it ends when the host has
        // closed the other.
        std::thread writer([&shots, fd = fds[1]] {
            std::string text = VexluneHostTool::Y4MHeader(128, 128, 25, 1);
            while (::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()))
                text = shots;
            ::close(fd);
        });
        // The frames appear while the video is read; past the first shot, the signal.
        AwaitText(out, "{\"frame\":30,");
        ::kill(pid, c.signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        writer.join();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal) << ReadText(mDir + "/err.txt");

        const nlohmann::json record = nlohmann::json::parse(ReadText(out));
        EXPECT_EQ(record.at("interrupted"), c.name);
        const int64_t frames = record.at("frameCount");
        EXPECT_GT(frames, 30);
        ASSERT_EQ(record.at("frames").size(), static_cast<size_t>(frames));
        for (int64_t i = 0; i < frames; ++i)
            EXPECT_EQ(record.at("frames")[static_cast<size_t>(i)].at("frame"), i);
        // The shot open at the signal is closed with the others.
        ExpectATrackPerShot(record);
        EXPECT_NE(ReadText(mDir + "/err.txt").find("interrupted by " + std::string(c.name)), std::string::npos);
    }
}

TEST_F(HostCli, ASignalEndsTheRecordWhileAnIdleFifoKeepsTheReadingWaiting)
{
    // A producer that keeps its end of a FIFO open and sends nothing more
    // after two shots of six frames (or after half of a frame more): the
    // reading waits for data that does not come, and SIGTERM must still end
    // the record with the frames so far, read ahead on a thread of their own
    // or handed to two objects.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string face = VexluneHostTool::Y4MFrame(SmallFace(false).data(), 128, 128, false);
    const std::string video = VexluneHostTool::Y4MHeader(128, 128, 25, 1) +
                              AlternatingShots(face, VexluneHostTool::Y4MFrame(SmallFace(true).data(), 128, 128, false),
                                               12, 6);
    struct Case {
        const char* name;
        const char* threads;
        std::string tail; // written after the whole frames
    };
    const Case cases[] = {
        {"idle between frames, one object", "1", ""},
        {"idle between frames, two objects", "2", ""},
        {"idle inside a frame, one object", "1", face.substr(0, face.size() / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fifo = mDir + "/idle.fifo";
        const std::string out = mDir + "/out.json";
        ::unlink(fifo.c_str());
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const pid_t pid = SpawnHost({"--frame-threads", c.threads, fifo}, -1, -1, out, mDir + "/err.txt");
        ASSERT_GT(pid, 0);
        const int fd = ::open(fifo.c_str(), O_WRONLY); // waits for the host to open it
        ASSERT_GE(fd, 0);
        const std::string sent = video + c.tail;
        ASSERT_EQ(::write(fd, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
        // Every frame sent is analysed; the FIFO stays open and idle.
        EXPECT_TRUE(AwaitText(out, "{\"frame\":11,")) << ReadText(mDir + "/err.txt");
        ::kill(pid, SIGTERM);
        // A host that goes on waiting fails the test rather than hang it.
        int status = 0;
        pid_t ended = 0;
        for (int wait = 0; wait < 300 && (ended = ::waitpid(pid, &status, WNOHANG)) == 0; ++wait)
            ::usleep(100000);
        if (ended == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        ::close(fd);
        ASSERT_EQ(ended, pid) << "the host was still waiting 30 s after SIGTERM";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 143) << ReadText(mDir + "/err.txt");

        const nlohmann::json record = nlohmann::json::parse(ReadText(out));
        EXPECT_EQ(record.at("interrupted"), "SIGTERM");
        EXPECT_EQ(record.at("frameCount"), 12);
        ASSERT_EQ(record.at("frames").size(), 12u);
        for (size_t i = 0; i < 12; ++i)
            EXPECT_EQ(record.at("frames")[i].at("frame"), i);
        EXPECT_EQ(record.at("sceneCuts"), nlohmann::json::array({6}));
        // The half frame is dropped with the stop, not reported as a cut-off stream.
        EXPECT_FALSE(record.contains("truncated")) << record.at("truncated");
        ExpectATrackPerShot(record);
    }
}
