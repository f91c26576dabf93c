// The public C header of the host contract: its records, compiled by a C
// compiler, have the layout of the module's own, and its property-list tags
// are the module's; the C example host built on it alone finds the faces of
// a photo.
#include <sys/wait.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MORVFoundation/public/PropertyList.h"
#include "MORVPlugin/api/source/PluginAPI.h"

extern "C" {
// C linkage keeps these names unmangled, so they link to arrays defined in C. The arrays are
// declared without a bound, so sizeof cannot give their length here; the layout array's length
// comes from kVexluneCLayoutCount.
extern const size_t kVexluneCLayout[];
extern const size_t kVexluneCLayoutCount;
extern const unsigned kVexluneCTags[];
}

TEST(HostHeader, ACCompilerLaysTheRecordsOutAsTheModuleDoes)
{
    // Entries are matched with kVexluneCLayout by position alone, so a record or member added,
    // dropped or moved here needs the same change in the C array. Except for the last two plain
    // sizes, each group is a record's sizeof followed by offsets of chosen members.
    const std::vector<size_t> module = {
        sizeof(HostProgressSuite), offsetof(HostProgressSuite, Poll), offsetof(HostProgressSuite, End),
        sizeof(MediaDataSuite), offsetof(MediaDataSuite, ReadItem), offsetof(MediaDataSuite, Seek),
        offsetof(MediaDataSuite, GetItemDuration), offsetof(MediaDataSuite, HasData),
        sizeof(PluginHostSuite), offsetof(PluginHostSuite, GetFeatureParameters),
        offsetof(PluginHostSuite, GetProgressStatusSuite),
        sizeof(PluginSuite), offsetof(PluginSuite, ProcessFrameProc), offsetof(PluginSuite, DoFeatureAlgorithmRequestProc),
        offsetof(PluginSuite, ExtraOperationProc),
        sizeof(PropertyListSuite), offsetof(PropertyListSuite, SetData),
        sizeof(DataCacheSuite), offsetof(DataCacheSuite, timeValue), offsetof(DataCacheSuite, size),
        offsetof(DataCacheSuite, data), offsetof(DataCacheSuite, set),
        sizeof(LogProcessorSuite), offsetof(LogProcessorSuite, process),
        sizeof(MORV::LogEntry), offsetof(MORV::LogEntry, mLevel), offsetof(MORV::LogEntry, mVerbosity),
        offsetof(MORV::LogEntry, mThreadID), offsetof(MORV::LogEntry, mStamp),
        sizeof(MORV::RationalTime), sizeof(int64_t),
    };
    // A fatal check, because with unequal lengths the loop below could read past the end of the C
    // array.
    ASSERT_EQ(module.size(), kVexluneCLayoutCount);
    for (size_t i = 0; i < module.size(); ++i)
        EXPECT_EQ(kVexluneCLayout[i], module[i]) << "entry " << i;

    using List = MORV::PropertyList;
    // Also matched by position. No count is exported for the tags, so kVexluneCTags must hold at
    // least these eleven values in this order.
    const std::vector<unsigned> tags = {List::kDefaultBaseTag, List::kTypeContainer, List::kTypeSInt32,
                                        List::kTypeString,     List::kTypeKey,       List::kTypeBinary,
                                        List::kTypeFloat64,    List::kTypeEndMarker, List::kTypeBool,
                                        List::kTypeSInt64,     List::kEndMarkerValue};
    for (size_t i = 0; i < tags.size(); ++i)
        EXPECT_EQ(kVexluneCTags[i], tags[i]) << "tag " << i;
}

namespace {

// code is the exit status, or -1 if the shell did not exit normally; out is standard output only.
struct ExampleRun {
    int code;
    std::string out;
};

ExampleRun Example(const std::string& image, const std::string& detector = "")
{
    // Every run reuses this file. The shell's redirection empties it first, so output of an
    // earlier run does not carry over.
    const std::string out = ::testing::TempDir() + "/find_faces.out";
#if defined(__SANITIZE_ADDRESS__)
    // The example closes the module, whose process-wide pool and tables
    // then read as leaks.
    const std::string environment = "ASAN_OPTIONS=detect_leaks=0 ";
#else
    const std::string environment;
#endif
    // The detector stays unquoted so that the empty default adds no argument at all; quoted, it
    // would pass an empty one.
    const std::string command = environment + "'" + VEXLUNE_FIND_FACES_PATH + "' --module '" + VEXLUNE_MODULE_DIR +
                                "/Vexlune.so' '" + image + "' " + detector + " >'" + out + "'";
    const int status = std::system(command.c_str());
    std::ifstream in(out);
    // The wait status has to be unpacked: an exit code of 2 is not returned by system() as 2. Exit
    // codes run from 0 to 255, so -1 cannot be mistaken for one.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
}

} // namespace

TEST(HostHeader, TheCExampleHostPrintsTheFacesOfAPhoto)
{
    const std::string data = VEXLUNE_TESTDATA_DIR;
    const ExampleRun face = Example(data + "/grace_hopper.jpg");
    ASSERT_EQ(face.code, 0);
    std::istringstream line(face.out);
    int x = 0, y = 0, width = 0, height = 0;
    double score = 0.0;
    ASSERT_TRUE(line >> x >> y >> width >> height >> score) << face.out;
    // The labelled face is 187 x 186 at (181, 140).
    EXPECT_NEAR(x + width / 2, 181 + 187 / 2, 30) << face.out;
    // Centres are compared, not corners, so a box of another size still passes. In whole numbers
    // the expected centre is (274, 233), give or take 30 pixels.
    EXPECT_NEAR(y + height / 2, 140 + 186 / 2, 30) << face.out;
    EXPECT_GT(score, 0.5);
    // A second face would begin with another integer. This read overwrites x, so it must follow
    // the position checks.
    EXPECT_FALSE(line >> x) << "one face only: " << face.out;

    // Finding no face is a success with empty output, unlike the failures below.
    const ExampleRun none = Example(data + "/rocket.jpg", "Detector3.bin");
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(Example(data + "/missing.jpg").code, 1);
    // A device without end is read up to the largest image the module takes.
    EXPECT_EQ(Example("/dev/zero").code, 1);
    EXPECT_EQ(Example(data + "/grace_hopper.jpg", "Detector9.bin").code, 2);
}
