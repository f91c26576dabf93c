// The single-image request: its options, the image it reads, the angles it
// tries and the two forms of its result.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MORVFoundation/private/SystemInfo.h"
#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVFoundation/public/PropertyList.h"
#include "MORVFoundation/public/PropertyPointer.h"
#include "MORVPlugin/Vexlune/source/AngleMemoryPlan.h"
#include "MORVPlugin/Vexlune/source/SingleImageInput.h"
#include "MORVPlugin/Vexlune/source/SingleImageOptions.h"
#include "MORVPlugin/Vexlune/source/Vexlune.h"
#include "MORVPlugin/api/source/Module.h"
#include "MORVPlugin/api/source/PluginHost.h"
#include "PerFrameTestSupport.h"
#include "detection/detector/FaceDetector.h"
#include "host/source/HostMediaStore.h"
#include "host/source/HostParameters.h"
#include "host/source/HostProgress.h"
#include "host/source/HostServices.h"
#include "tests/plugin/LogCapture.h"
#include "tests/support/NoDetectorLeftTest.h"
#include "tests/support/FifoWatchdog.h"
#include "tests/support/OneProcessor.h"

using namespace PerFrameTest;

namespace {

// A parameter list: the list's own entries, then binary entries.
class LiteParams {
public:
    // Tests add plain entries straight to this list. Bytes() puts it ahead of the binary entries,
    // so an entry added here after a Binary() call still lands before the image data.
    MORV::PropertyList list;

    // Copies the bytes at once, so the caller's buffer may change or go away before Bytes() is
    // called. Entries keep the order in which they were added.
    void Binary(const char* key, const void* data, size_t size)
    {
        mBinaries.emplace_back(key, std::vector<uint8_t>(static_cast<const uint8_t*>(data),
                                                         static_cast<const uint8_t*>(data) + size));
    }
    // Builds the flat form the request takes: the used part of the list, then the binary entries
    // in order. The list itself is not changed, so one LiteParams can be sent to several requests
    // and extended in between.
    std::vector<uint8_t> Bytes() const
    {
        const uint8_t* own = static_cast<const uint8_t*>(list.GetData());
        std::vector<uint8_t> bytes(own, own + list.GetDataUsed());
        for (const auto& b : mBinaries)
            VexluneHost::AppendBinaryEntry(bytes, b.first.c_str(), b.second.data(), b.second.size());
        return bytes;
    }

private:
    std::vector<std::pair<std::string, std::vector<uint8_t>>> mBinaries;
};

// One found face, joined from two places in the result: the first seven fields come from "frame" /
// "allRects", the others from the entry of the same index in "AllFaces". The pixel corners are in
// pixels of the input; norm holds blx, bly, trx, try in that order. The underscore in try_ is
// there because try is a C++ keyword.
struct LiteFace {
    int32_t blx, bly, trx, try_, width, height;
    double confidence;
    double norm[4];
    double rotation, score;
};

// What a test sees of one request. When untouched is true the other flags and both vectors keep
// their defaults, so an empty faces alone does not tell a refused request from a search that found
// nothing; check answer or hasAllFaces as well.
struct LiteResult {
    int32_t answer = -1;
    bool untouched = false;
    bool hasFrame = false;
    bool hasAllFaces = false;
    std::vector<LiteFace> faces;
    std::vector<std::pair<double, std::string>> anglesLeftOut; // degrees, reason
};

// Turns the raw answer into a LiteResult. An untouched output must return before the list is
// opened, because data then still points at the caller's int marker, which is no property list.
// Null data or a size of 0 or less leaves the same defaults.
LiteResult ReadResult(int32_t answer, void* data, int32_t size, bool untouched)
{
    LiteResult r;
    r.answer = answer;
    r.untouched = untouched;
    if (untouched || data == nullptr || size <= 0)
        return r;
    const MORV::PropertyList list(static_cast<const void*>(data), size);
    r.hasFrame = list.HasKey("frame");
    r.hasAllFaces = list.HasKey("AllFaces");
    MORV::PropertyList leftOut;
    // The entry is optional. Without it leftOut stays an empty list, the loop below runs zero
    // times and anglesLeftOut stays empty.
    if (list.HasKey("AnglesLeftOut")) {
        EXPECT_TRUE(list["AnglesLeftOut"].GetNodeContentShallow(leftOut));
    }
    for (int32_t i = 0; i < leftOut.GetCount(); ++i)
        r.anglesLeftOut.emplace_back(leftOut[i]["Degrees"].AsFloat64(), leftOut[i]["Reason"].GetString());
    MORV::PropertyList rects;
    // A result without faces has no "frame". rects then stays empty, and the count check below
    // demands that "AllFaces" is empty too.
    if (r.hasFrame) {
        EXPECT_TRUE(list["frame"]["allRects"].GetNodeContentShallow(rects));
    }
    MORV::PropertyList all;
    // "AllFaces" is required in any result that was written, also one without faces or one that
    // names only left-out angles, so a result lacking it fails the test here.
    EXPECT_TRUE(list["AllFaces"].GetNodeContentShallow(all));
    // The loop pairs rectangle i with "Face_i", which only makes sense while both lists describe
    // the same faces in the same order. Different counts show up here instead of as faces with
    // wrong values.
    EXPECT_EQ(rects.GetCount(), all.GetCount());
    for (int32_t i = 0; i < rects.GetCount(); ++i) {
        const MORV::PropertyPointer p = rects[i];
        LiteFace f{};
        f.blx = p["blx"].AsSInt32();
        f.bly = p["bly"].AsSInt32();
        f.trx = p["trx"].AsSInt32();
        f.try_ = p["try"].AsSInt32();
        f.width = p["width"].AsSInt32();
        f.height = p["height"].AsSInt32();
        f.confidence = p["confidence"].AsFloat64();
        // Looked up by name and not by position: rectangle 0 belongs to "Face_0", rectangle 1 to
        // "Face_1".
        const MORV::PropertyPointer face = all[("Face_" + std::to_string(i)).c_str()];
        EXPECT_TRUE(face.IsValid()) << i;
        const MORV::PropertyPointer norm = face["NormRect"];
        f.norm[0] = norm["blx"].AsFloat64();
        f.norm[1] = norm["bly"].AsFloat64();
        f.norm[2] = norm["trx"].AsFloat64();
        f.norm[3] = norm["try"].AsFloat64();
        f.rotation = face["Rotation"].AsFloat64();
        f.score = face["Score"].AsFloat64();
        r.faces.push_back(f);
    }
    return r;
}

// The picture of the frame tests, as raw pixels: the pattern at (60, 30)
// from the top of a 200 x 160 picture, stored bottom-up or top-down.
std::vector<uint8_t> PatternPixels(bool bottomUp, bool withPattern = true)
{
    std::vector<uint8_t> bottomUpPixels = withPattern ? MakeFrame(200, 160, 60, 30, 48) : MakeFrame(200, 160);
    if (bottomUp)
        return bottomUpPixels;
    std::vector<uint8_t> topDown(bottomUpPixels.size());
    const size_t row = 200 * 4;
    // Reverses the order of the rows and leaves the bytes inside a row alone: row 0 of the copy is
    // row 159 of the bottom-up picture, row 159 is row 0. A row is 200 x 4 = 800 bytes.
    for (size_t y = 0; y < 160; ++y)
        std::memcpy(&topDown[y * row], &bottomUpPixels[(159 - y) * row], row);
    return topDown;
}

// A file that cannot be opened gives an empty vector and no error, so callers check for emptiness
// before they rely on the bytes.
std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A HOG filter file beside the model: the score is 2 x confidence.
class FilterInModuleFolder {
public:
    // Writes the file as a 32-bit count of weights, the weights as floats and the threshold as a
    // double: 4 + 2774 x 4 + 8 = 11108 bytes in the machine's own byte order. The stream closes
    // when the constructor ends, so the file is complete before a request can open it. The process
    // id in the name keeps test processes running side by side from sharing a file.
    FilterInModuleFolder(const std::string& name, double threshold)
        : mName("perframe-" + std::to_string(::getpid()) + "-" + name)
        , mPath(std::string(GetPluginResourceFolder(kLite).c_str()) + mName)
    {
        std::vector<float> weights(2774, 0.0f);
        weights[0] = 1.0f;
        std::ofstream out(mPath, std::ios::binary);
        const uint32_t n = static_cast<uint32_t>(weights.size());
        out.write(reinterpret_cast<const char*>(&n), 4);
        out.write(reinterpret_cast<const char*>(weights.data()), static_cast<std::streamsize>(weights.size() * 4));
        out.write(reinterpret_cast<const char*>(&threshold), 8);
    }
    ~FilterInModuleFolder() { std::remove(mPath.c_str()); }
    const std::string& Name() const { return mName; }

private:
    // Must stay declared before mPath: members are initialised in the order of their declaration,
    // and the initialiser of mPath reads mName.
    std::string mName;
    std::string mPath;
};

} // namespace

// Fixture of the request tests. A test builds a list with RawParams or FiveAnglesParams, adds its
// own entries, sends it through Run and compares the parsed LiteResult and the log from
// Messages(). GoogleTest makes a new fixture object for each test, so the model file is written
// anew every time.
class SingleImageRequestTest : public TestSupport::NoDetectorLeftTest {
protected:
    void TearDown() override
    {
        // The score factor belongs to the process, not to one plugin object, so a test that
        // changed it would alter the confidences of later ones. The plugins are locals of the test
        // bodies and are gone by now, which matters because the factor may only be changed while
        // no detector exists.
        EXPECT_EQ(DetectorAPI::SetResponseModifier(1.0f), 0);
        NoDetectorLeftTest::TearDown();
    }

    // Returns the logged messages without the tail that starts at the last " -> (", so tests can
    // compare exact texts. A message without such a tail is kept whole, since rfind then gives
    // npos and substr takes everything. Entries pile up until ClearLog(), which is why tests clear
    // the log between runs.
    static std::vector<std::string> Messages()
    {
        std::vector<std::string> out;
        for (const VexluneHost::HostLogEntry& e : Entries())
            out.push_back(e.message.substr(0, e.message.rfind(" -> (")));
        return out;
    }

    // Raw pixels of the pattern picture with the model (mModel unless named)
    // as "DetectorType".
    LiteParams RawParams(const std::vector<uint8_t>& pixels, bool bottomUp = true,
                         const ModelInModuleFolder* model = nullptr)
    {
        LiteParams p;
        p.list.AddKey("DetectorType");
        p.list.AddString((model != nullptr ? *model : mModel).Name().c_str());
        p.list.AddKey("ImageOriginBottomLeft");
        p.list.AddBool(bottomUp);
        // The size is fixed, so the pixels passed in must be a 200 x 160 picture of four bytes a
        // pixel, 128000 bytes, as PatternPixels makes.
        p.list.AddSInt32("Width", 200);
        p.list.AddSInt32("Height", 160);
        p.Binary("ImageData", pixels.data(), pixels.size());
        return p;
    }

    // Raw pixels of a side x side picture searched at five angles of 15
    // degrees with the model (the image data added last).
    LiteParams FiveAnglesParams(const std::vector<uint8_t>& pixels, int32_t side)
    {
        LiteParams p;
        p.list.AddKey("DetectorType");
        p.list.AddString(mModel.Name().c_str());
        p.list.AddSInt32("Width", side);
        p.list.AddSInt32("Height", side);
        // Step 15 with count 5 gives the angles 0, -15, 15, -30 and 30 degrees, in that order; the
        // tests on left-out angles expect the same order.
        p.list.AddFloat64("RotationStepAngleDeg", 15.0);
        p.list.AddSInt32("RotationStepMaxCount", 5);
        p.Binary("ImageData", pixels.data(), pixels.size());
        return p;
    }

    // Sends one request as a host would. The outputs start with values no real result has, the
    // address of a local int and a size of -3, and the result counts as untouched only if both are
    // still there afterwards. The parameter bytes live until the result has been read. Without a
    // suite the plugin host is made from a null pointer.
    LiteResult Run(MORV::VexlunePlugin& plugin, const LiteParams& params, PluginHostSuite* hostSuite = nullptr)
    {
        const std::vector<uint8_t> bytes = params.Bytes();
        int marker = 0;
        void* data = &marker;
        int32_t size = -3;
        MORV::PluginHost host(hostSuite);
        const int32_t answer = plugin.DoFeatureAlgorithmRequest(kLite, nullptr, bytes.data(),
                                                                static_cast<int32_t>(bytes.size()), &data, &size, &host);
        return ReadResult(answer, data, size, data == &marker && size == -3);
    }

    ModelInModuleFolder mModel{"Lite.bin"};
};

TEST(RotationAngles, StepsAlternateAroundTheFirstAngleUpToAHalfTurn)
{
    // One degree in radians. RotationAngles takes and returns radians while the table below is in
    // degrees.
    const double d = 0.017453292519943295;
    struct Case {
        double rotate, stepDegrees;
        int32_t maxCount;
        std::vector<double> degrees;
    };
    // The steps go out from the first angle, minus side first, until the count or a half turn is
    // reached. With 30 degrees and a count of 20 the half turn ends the list after 1 + 2 x 6 = 13
    // angles; with 60 degrees and a count of 2 the count ends it after 0 and -60, so the two sides
    // need not balance. A step of 0 leaves just the first angle, whatever the count.
    const Case cases[] = {
        {0.0, 30.0, 20, {0, -30, 30, -60, 60, -90, 90, -120, 120, -150, 150, -180, 180}},
        {0.0, 0.0, 5, {0}},
        {45.0, 0.0, 1, {45}},
        {0.0, 90.0, 3, {0, -90, 90}},
        {0.0, 60.0, 2, {0, -60}},
        {0.0, 1e-9, 0x7FFFFFFF, {0}}, // only angles below the least rotation, and a bounded walk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stepDegrees);
        const std::vector<double> angles = MORV::RotationAngles(c.rotate * d, c.stepDegrees * d, c.maxCount);
        // An assertion and not an expectation, because the loop below indexes degrees by the
        // positions of angles and a longer result would read past its end.
        ASSERT_EQ(angles.size(), c.degrees.size());
        for (size_t i = 0; i < angles.size(); ++i)
            EXPECT_NEAR(angles[i] / d, c.degrees[i], 1e-9) << i;
    }
}

TEST(SingleImageInput, RawPixelsByAddressOrInTheList)
{
    // Exactly the bytes of a 5 x 5 picture with four bytes a pixel; the 96-byte case is one pixel
    // short.
    std::vector<uint8_t> pixels(100, 7);
    const void* address = pixels.data();
    struct Case {
        const char* name;
        int32_t width, height;
        size_t dataBytes;     // 0: no "ImageData"
        size_t pointerBytes;  // 0: no "ImageDataPtr"
        int32_t answer;
        bool byAddress;
    };
    // An address of the wrong length is refused even beside usable "ImageData", so there is no
    // falling back from one to the other. The large sizes come with a valid address, which carries
    // no length to compare with, so the size itself must be refused: 65536 x 65536 x 4 is 2^34
    // bytes, 2e9 x 2e9 x 4 is 1.6e19 and overflows a signed 64-bit value, and 23170 x 23171 x 4 =
    // 2147488280 is 4633 above 2^31 - 1.
    const Case cases[] = {
        {"100 bytes of 5 x 5", 5, 5, 100, 0, 0, false},
        {"96 bytes of 5 x 5", 5, 5, 96, 0, 2, false},
        {"address", 5, 5, 0, sizeof(void*), 0, true},
        {"address of 4 bytes beside good data", 5, 5, 100, 4, 2, false},
        {"width 0", 0, 5, 100, 0, 2, false},
        {"size beyond 32 bits", 65536, 65536, 100, sizeof(void*), 2, false},
        {"sides of 2e9, whose bytes overflow 64 bits", 2000000000, 2000000000, 100, sizeof(void*), 2, false},
        {"just over 2^31 - 1 bytes", 23170, 23171, 100, sizeof(void*), 2, false},
        {"no sizes", -1, -1, 100, 0, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiteParams p;
        // -1 in the table means that neither "Width" nor "Height" is put in the list; 0 is sent as
        // a real value and must be refused as such.
        if (c.width >= 0) {
            p.list.AddSInt32("Width", c.width);
            p.list.AddSInt32("Height", c.height);
        }
        if (c.pointerBytes > 0)
            p.Binary("ImageDataPtr", &address, c.pointerBytes);
        if (c.dataBytes > 0)
            p.Binary("ImageData", pixels.data(), c.dataBytes);
        const std::vector<uint8_t> bytes = p.Bytes();
        const MORV::PropertyList list(static_cast<const void*>(bytes.data()), static_cast<int32_t>(bytes.size()));
        // The outputs start with plausible values, a non-null pointer and sizes of 5, so that the
        // checks of the refused cases prove that ReadRawImage resets them itself.
        const void* out = &c;
        int32_t size = 5, width = 5, height = 5;
        EXPECT_EQ(MORV::ReadRawImage(list, out, size, width, height), c.answer);
        if (c.answer == 0) {
            EXPECT_EQ(size, 100);
            EXPECT_EQ(width, 5);
            EXPECT_EQ(height, 5);
            // By address, the very pointer that was sent must come back. From "ImageData" the
            // pixels lie inside the parameter bytes, at another address than the vector, so only
            // their contents can be compared.
            if (c.byAddress)
                EXPECT_EQ(out, address);
            else
                EXPECT_EQ(std::memcmp(out, pixels.data(), 100), 0);
        } else {
            // A refusal must leave nothing a caller could take for a picture: no pointer, a size
            // of -1 and sides of 0.
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(size, -1);
            EXPECT_EQ(width, 0);
            EXPECT_EQ(height, 0);
        }
    }
}

// "ImageData" here holds a whole image file and not raw pixels. A missing entry answers 2, while
// bytes in no known image format have an answer of their own, 21.
TEST(SingleImageInput, EncodedImages)
{
    const std::vector<uint8_t> jpeg = FileBytes(std::string(VEXLUNE_TESTDATA_DIR) + "/grace_hopper.jpg");
    ASSERT_FALSE(jpeg.empty());
    const std::vector<uint8_t> noise(96, 0x5A);
    struct Case {
        const char* name;
        const std::vector<uint8_t>* data;
        int32_t answer;
    };
    const Case cases[] = {{"none", nullptr, 2}, {"unknown bytes", &noise, 21}, {"JPEG", &jpeg, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiteParams p;
        // Not the real width. The JPEG must still come out as 512 x 600, so the size is taken from
        // the file and this entry has no say in it.
        p.list.AddSInt32("Width", 5);
        if (c.data != nullptr)
            p.Binary("ImageData", c.data->data(), c.data->size());
        const std::vector<uint8_t> bytes = p.Bytes();
        const MORV::PropertyList list(static_cast<const void*>(bytes.data()), static_cast<int32_t>(bytes.size()));
        MORV::ImageBGRA32 image;
        EXPECT_EQ(MORV::ReadEncodedImage(list, image), c.answer);
        if (c.answer == 0) {
            EXPECT_EQ(image.GetWidth(), 512);
            EXPECT_EQ(image.GetHeight(), 600);
        }
    }
}

// The same picture is sent with both row orders and must give the same face. Pixel corners count
// from the top, so bly is 30 and try is 30 + 48 = 78. The normalised corners count from the
// bottom, which swaps the two edges: bly is 1 - 78 / 160 = 0.5125 and try is 1 - 30 / 160 =
// 0.8125. Across, 60 / 200 and 108 / 200 need no flip.
TEST_F(SingleImageRequestTest, FaceInPixelsOfTheInputAndNormalisedFromTheBottomLeft)
{
    for (bool bottomUp : {true, false}) {
        SCOPED_TRACE(bottomUp);
        MORV::VexlunePlugin plugin;
        const std::vector<uint8_t> pixels = PatternPixels(bottomUp);
        const LiteResult r = Run(plugin, RawParams(pixels, bottomUp));
        EXPECT_EQ(r.answer, 0);
        ASSERT_TRUE(r.hasFrame);
        ASSERT_EQ(r.faces.size(), 1u);
        const LiteFace& f = r.faces[0];
        EXPECT_EQ(f.blx, 60);
        EXPECT_EQ(f.bly, 30);
        EXPECT_EQ(f.trx, 108);
        EXPECT_EQ(f.try_, 78);
        EXPECT_EQ(f.width, 200);
        EXPECT_EQ(f.height, 160);
        EXPECT_GT(f.confidence, 0.0);
        EXPECT_EQ(f.norm[0], 60.0 / 200);
        EXPECT_EQ(f.norm[1], 1.0 - 78.0 / 160);
        EXPECT_EQ(f.norm[2], 108.0 / 200);
        EXPECT_EQ(f.norm[3], 1.0 - 30.0 / 160);
        EXPECT_EQ(f.rotation, 0.0);
        EXPECT_EQ(f.score, f.confidence);
    }
    EXPECT_TRUE(Messages().empty());
}

// A search that finds nothing is a success with a written result, not a failure. Readers of the
// result must expect "frame" to be missing and rely on "AllFaces" alone.
TEST_F(SingleImageRequestTest, NoFacesLeaveOnlyAnEmptyAllFaces)
{
    MORV::VexlunePlugin plugin;
    const std::vector<uint8_t> pixels = PatternPixels(true, false);
    const LiteResult r = Run(plugin, RawParams(pixels));
    EXPECT_EQ(r.answer, 0);
    EXPECT_FALSE(r.hasFrame);
    EXPECT_TRUE(r.hasAllFaces);
    EXPECT_TRUE(r.faces.empty());
}

// The angles are 0, -90 and 90 degrees, each with a thread of its own. Whatever the turned
// searches find of the one pattern must be merged with the upright face, so a single face is left.
// The corners may be off by 2 pixels, since merged boxes need not match the upright box exactly.
TEST_F(SingleImageRequestTest, RotatedItemsMergeIntoTheUnrotatedFace)
{
    MORV::VexlunePlugin plugin;
    const std::vector<uint8_t> pixels = PatternPixels(true);
    LiteParams p = RawParams(pixels);
    p.list.AddFloat64("RotationStepAngleDeg", -90.0);
    p.list.AddSInt32("RotationStepMaxCount", 3);
    p.list.AddSInt32("RotationThreads", 3);
    const LiteResult r = Run(plugin, p);
    EXPECT_EQ(r.answer, 0);
    ASSERT_EQ(r.faces.size(), 1u);
    EXPECT_NEAR(r.faces[0].blx, 60, 2);
    EXPECT_NEAR(r.faces[0].bly, 30, 2);
    EXPECT_NEAR(r.faces[0].trx, 108, 2);
    EXPECT_NEAR(r.faces[0].try_, 78, 2);
}

// These requests must end with answer 2 before anything is written or logged. A step and a count
// are valid only together, without a fixed rotation, and with a count of at least 1; rotations and
// score factors must be finite and fit a float.
TEST_F(SingleImageRequestTest, RequestsRefusedBeforeTheSearch)
{
    const std::vector<uint8_t> pixels = PatternPixels(true);
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*edit)(LiteParams&);
    };
    // For "no image" the list holds "Width" twice, first 300 and then 200. The refusal depends on
    // the first being read: 300 x 160 x 4 = 192000 bytes are then needed, but 128000 are there.
    const Case cases[] = {
        {"step alone", [](LiteParams& p) { p.list.AddFloat64("RotationStepAngleDeg", 10.0); }},
        {"count alone", [](LiteParams& p) { p.list.AddSInt32("RotationStepMaxCount", 3); }},
        {"step with a fixed rotation",
         [](LiteParams& p) {
             p.list.AddFloat64("RotationStepAngleDeg", 10.0);
             p.list.AddSInt32("RotationStepMaxCount", 3);
             p.list.AddFloat64("RotateImageByDeg", 5.0);
         }},
        {"step of -120 degrees",
         [](LiteParams& p) {
             p.list.AddFloat64("RotationStepAngleDeg", -120.0);
             p.list.AddSInt32("RotationStepMaxCount", 3);
         }},
        {"count 0",
         [](LiteParams& p) {
             p.list.AddFloat64("RotationStepAngleDeg", 10.0);
             p.list.AddSInt32("RotationStepMaxCount", 0);
         }},
        {"fixed rotation not a number",
         [](LiteParams& p) { p.list.AddFloat64("RotateImageByDeg", std::nan("")); }},
        {"fixed rotation beyond single precision",
         [](LiteParams& p) { p.list.AddFloat64("RotateImageByDeg", 1e300); }},
        {"score factor not a number", [](LiteParams& p) { p.list.AddFloat64("ResponseModifier", std::nan("")); }},
        {"score factor infinite", [](LiteParams& p) { p.list.AddFloat64("ResponseModifier", HUGE_VAL); }},
        {"score factor beyond single precision",
         [](LiteParams& p) { p.list.AddFloat64("ResponseModifier", 1e39); }},
        {"no image", [](LiteParams& p) { p.list.AddSInt32("Width", 300); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        MORV::VexlunePlugin plugin;
        LiteParams p;
        p.list.AddKey("DetectorType");
        p.list.AddString(mModel.Name().c_str());
        c.edit(p);
        // The image last, so that "Width" edits take effect.
        p.list.AddSInt32("Width", 200);
        p.list.AddSInt32("Height", 160);
        p.Binary("ImageData", pixels.data(), pixels.size());
        const LiteResult r = Run(plugin, p);
        EXPECT_EQ(r.answer, 2);
        EXPECT_TRUE(r.untouched);
        EXPECT_TRUE(Messages().empty());
    }

    // A step of -60 degrees counts as 60.
    MORV::VexlunePlugin plugin;
    LiteParams p = RawParams(pixels);
    p.list.AddFloat64("RotationStepAngleDeg", -60.0);
    p.list.AddSInt32("RotationStepMaxCount", 2);
    EXPECT_EQ(Run(plugin, p).answer, 0);

    // Without parameters.
    ClearLog();
    // This call bypasses Run, which cannot send a null list. Unlike the refusals above, a missing
    // list is also logged, and the output pointer must still be left alone.
    int marker = 0;
    void* data = &marker;
    int32_t size = 4;
    MORV::PluginHost host(nullptr);
    EXPECT_EQ(plugin.DoFeatureAlgorithmRequest(kLite, nullptr, nullptr, 0, &data, &size, &host), 2);
    EXPECT_EQ(data, &marker);
    EXPECT_EQ(Messages(), std::vector<std::string>{"MORVBuild: Face detector parameter need to be specified!"});
}

// The first request leaves a detector in the plugin, which stays alive, so the second one may not
// change the score factor. It must fail as a whole; searching on with the old factor would return
// scores the caller did not ask for.
TEST_F(SingleImageRequestTest, ScoreFactorIsRefusedWhileDetectorsExist)
{
    MORV::VexlunePlugin plugin;
    const std::vector<uint8_t> pixels = PatternPixels(true);
    ASSERT_EQ(Run(plugin, RawParams(pixels)).answer, 0);
    ClearLog();
    LiteParams p = RawParams(pixels);
    p.list.AddFloat64("ResponseModifier", 2.0);
    const LiteResult r = Run(plugin, p);
    EXPECT_EQ(r.answer, 2);
    EXPECT_TRUE(r.untouched);
    EXPECT_EQ(Messages(), std::vector<std::string>{"MORVBuild: Error changing response modifier. ResponseModifier "
                                                   "may only be changed if no FaceDetector is initialized."});
}

TEST_F(SingleImageRequestTest, FilterVerdictsAndScores)
{
    const std::vector<uint8_t> pixels = PatternPixels(true);
    MORV::VexlunePlugin plain;
    // The face without a filter, kept as the measure for the filtered confidences below.
    const LiteResult unfiltered = Run(plain, RawParams(pixels));
    ASSERT_EQ(unfiltered.faces.size(), 1u);

    // The filter's score is twice a positive confidence, so it lies above -1 and far below 1e9:
    // the first filter lets every face of this picture through, the second none. Both objects must
    // outlive the table below, which keeps pointers into their names.
    FilterInModuleFolder passing("Pass.bin", -1.0);
    FilterInModuleFolder refusing("Refuse.bin", 1e9);
    struct Case {
        const char* filter;
        int32_t answer;
        size_t faces;
        std::vector<std::string> messages;
    };
    // A filter that rejects the face is a success with no faces, answer 0. A filter file that
    // cannot be loaded fails the request with 3 and a message; the faces are not returned
    // unfiltered.
    const Case cases[] = {
        {passing.Name().c_str(), 0, 1, {}},
        {refusing.Name().c_str(), 0, 0, {}},
        {"NoSuchFilter.bin", 3, 0, {"MORVBuild: Failed loading filter binary."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        ClearLog();
        MORV::VexlunePlugin plugin;
        LiteParams p = RawParams(pixels);
        p.list.AddKey("FilterType");
        p.list.AddString(c.filter);
        p.list.AddKey("FilterFalsePositives");
        p.list.AddBool(true);
        const LiteResult r = Run(plugin, p);
        EXPECT_EQ(r.answer, c.answer);
        EXPECT_EQ(r.faces.size(), c.faces);
        if (c.faces == 1) {
            // With a filter, its score takes the place of the detector's confidence. The
            // comparison can be exact because doubling a double does not round.
            EXPECT_EQ(r.faces[0].confidence, 2.0 * unfiltered.faces[0].confidence);
            EXPECT_EQ(r.faces[0].score, r.faces[0].confidence);
        }
        EXPECT_EQ(Messages(), c.messages);
    }
}

// Failures that come once the options have been accepted. Both write a log message and leave the
// outputs untouched.
TEST_F(SingleImageRequestTest, FailuresAfterTheOptions)
{
    const std::vector<uint8_t> pixels = PatternPixels(true);
    {
        MORV::VexlunePlugin plugin;
        LiteParams missing;
        missing.list.AddKey("DetectorType");
        // No file of this name is put in the module's folder, so loading the detector fails with
        // answer 1; a missing filter answers 3.
        missing.list.AddString("Missing.bin");
        missing.list.AddSInt32("Width", 200);
        missing.list.AddSInt32("Height", 160);
        missing.Binary("ImageData", pixels.data(), pixels.size());
        const LiteResult r = Run(plugin, missing);
        EXPECT_EQ(r.answer, 1);
        EXPECT_TRUE(r.untouched);
        EXPECT_EQ(Messages(), std::vector<std::string>{"MORVBuild: Failed loading face detector."});
    }
    // The answer to a thread count of 0 is checked only with four or more processors; on smaller
    // machines this block is skipped and the test still passes.
    if (MORV::GetCPUCount() >= 4) {
        ClearLog();
        MORV::VexlunePlugin plugin;
        LiteParams p = RawParams(pixels);
        p.list.AddSInt32("RotationThreads", 0);
        const LiteResult r = Run(plugin, p);
        EXPECT_EQ(r.answer, 2);
        EXPECT_TRUE(r.untouched);
        EXPECT_EQ(Messages(), std::vector<std::string>{"MORVBuild: Find out why"});
    }
}

// Being stopped by the host answers 12 but, unlike a refusal, still writes a result, so a caller
// gets a valid list with "AllFaces" in it. Here the stop comes with the first poll, before any
// face is kept.
TEST_F(SingleImageRequestTest, HostThatStopsTheRunGetsTheFacesKeptUntilThen)
{
    VexluneHost::HostMediaStore store;
    VexluneHost::HostProgress progress;
    progress.StopAfterPolls(0);
    VexluneHost::HostServices services(store, &progress);
    MORV::VexlunePlugin plugin;
    const std::vector<uint8_t> pixels = PatternPixels(true);
    const LiteResult r = Run(plugin, RawParams(pixels), services.Suite());
    EXPECT_EQ(r.answer, 12);
    EXPECT_FALSE(r.untouched);
    EXPECT_TRUE(r.hasAllFaces);
    EXPECT_TRUE(r.faces.empty());
    EXPECT_GE(progress.Polls(), 1);

    // A host that never stops is polled and gets the face.
    VexluneHost::HostProgress patient;
    VexluneHost::HostServices patientServices(store, &patient);
    // Runs on the plugin object whose last request was stopped, so it also shows that a stopped
    // run leaves the object usable.
    const LiteResult all = Run(plugin, RawParams(pixels), patientServices.Suite());
    EXPECT_EQ(all.answer, 0);
    EXPECT_EQ(all.faces.size(), 1u);
    EXPECT_GE(patient.Polls(), 1);
}

TEST_F(SingleImageRequestTest, DebugImagesGoToAPrivateFolderOnly)
{
    // The temporary folder of the request, for this test only.
    const char* previous = std::getenv("TMPDIR");
    // A copy, because the pointer from getenv may stop being valid once setenv changes the
    // variable. previous is used later only to tell an unset variable from an empty one.
    const std::string saved = previous != nullptr ? previous : "";
    // A writable array and not a pointer to a literal: mkdtemp replaces the X characters in place.
    // The root path may therefore be built only after the call.
    char pattern[] = "/tmp/perframe-debug-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const std::string folder = root + "/Vexlune_Temp_Images";
    const std::string elsewhere = root + "/elsewhere";
    ::setenv("TMPDIR", root.c_str(), 1);

    const std::vector<uint8_t> pixels = PatternPixels(true);
    LiteParams p = RawParams(pixels);
    p.list.AddKey("GenerateDebugOutput");
    p.list.AddBool(true);
    p.list.AddKey("PadImage");
    p.list.AddBool(true);
    MORV::VexlunePlugin plugin;
    EXPECT_EQ(Run(plugin, p).answer, 0);
    struct stat info;
    // lstat looks at the entry itself, so a symbolic link to a folder would not pass as the
    // folder. The mode must be exactly 0700, which gives group and others no access to the
    // pictures.
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const std::string padded = folder + "/paddedImage.jpg";
    EXPECT_EQ(::access(padded.c_str(), F_OK), 0);
    // The folder must be empty before rmdir can remove it, and it must be gone before a link can
    // be made at the same path.
    std::remove(padded.c_str());
    ::rmdir(folder.c_str());

    // A link in the folder's place is not followed.
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
    // Debug pictures are extras: with the folder's place taken by a link, the request still
    // answers 0 and just leaves the picture unwritten.
    EXPECT_EQ(Run(plugin, p).answer, 0);
    const std::string linked = elsewhere + "/paddedImage.jpg";
    EXPECT_NE(::access(linked.c_str(), F_OK), 0);
    // Does nothing when the test passes; otherwise it clears the file so that the folder can be
    // removed. The next line removes the link itself and not the folder it points to.
    std::remove(linked.c_str());
    std::remove(folder.c_str());
    ::rmdir(elsewhere.c_str());
    ::rmdir(root.c_str());

    if (previous != nullptr)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST_F(SingleImageRequestTest, RequestsAskingForMoreAnglesThanAreTriedAreRefused)
{
    // A step of 0.01 degrees with a count of 40000 would stop at 8193
    // angles (+-40.96 degrees) and answer 0 as if the turn were searched.
    EXPECT_EQ(MORV::RotationAngleSteps(0.01 * 0.017453292519943295, 40000), 36001.0);
    // The number of angles is 1 + 2 x the steps in a half turn, limited by the count. Steps of 180
    // / 4096 degrees give 1 + 2 x 4096 = 8193, exactly the most that is tried. Steps of 0.01
    // degrees give 1 + 2 x 18000 = 36001, below the count of 40000. With a tiny step the count
    // decides, and a step of 0 leaves one angle.
    EXPECT_EQ(MORV::RotationAngleSteps(180.0 / 4096 * 0.017453292519943295, 1 << 30), 8193.0);
    EXPECT_EQ(MORV::RotationAngleSteps(1e-9, 8193), 8193.0);
    EXPECT_EQ(MORV::RotationAngleSteps(0.0, 40000), 1.0);
    const std::vector<uint8_t> pixels = PatternPixels(true);
    // 8194 is the first count over the limit. At 0.01 degrees both counts ask for more angles than
    // are tried, 8194 and 36001.
    for (int32_t count : {8194, 40000}) {
        SCOPED_TRACE(count);
        ClearLog();
        MORV::VexlunePlugin plugin;
        LiteParams p = RawParams(pixels);
        p.list.AddFloat64("RotationStepAngleDeg", 0.01);
        p.list.AddSInt32("RotationStepMaxCount", count);
        const LiteResult r = Run(plugin, p);
        EXPECT_EQ(r.answer, 2);
        EXPECT_TRUE(r.untouched);
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_NE(Messages()[0].find("asks for more than 8193 angles"), std::string::npos) << Messages()[0];
    }
}

TEST_F(SingleImageRequestTest, AThinImageTurnedSteeplyIsRefusedNotAllocated)
{
    // 4 x 40000 pixels turned by 45 degrees would need 800 million pixels
    // per rotated image, over the bound of 4 x its pixels + 4 Mpx: such an
    // angle is left out and named, and a request with no other angle
    // answers 13.
    std::vector<uint8_t> pixels(size_t(4) * 40000 * 4, 120);
    struct Case {
        const char* name;
        double rotate;    // "RotateImageByDeg" when not 0
        int32_t maxCount; // "RotationStepMaxCount" with 45-degree steps when above 0
        int32_t answer;
        std::vector<double> leftOut;
    };
    // The bound for this picture is 4 x 160000 + 4194304 = 4834304 pixels. Turned by 45 degrees,
    // each side grows to about (4 + 40000) x 0.7071 = 28287 pixels, some 800 million in all. In
    // the second case the upright angle remains, so the request answers 0 and names the other two
    // in the order in which they would be tried.
    const Case cases[] = {{"turned by 45 degrees only", 45.0, 0, 13, {}},
                          {"upright and turned by 45 degrees either way", 0.0, 3, 0, {-45.0, 45.0}},
                          {"upright only", 0.0, 0, 0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiteParams p;
        p.list.AddKey("DetectorType");
        p.list.AddString(mModel.Name().c_str());
        p.list.AddSInt32("Width", 4);
        p.list.AddSInt32("Height", 40000);
        if (c.rotate != 0.0)
            p.list.AddFloat64("RotateImageByDeg", c.rotate);
        if (c.maxCount > 0) {
            p.list.AddFloat64("RotationStepAngleDeg", 45.0);
            p.list.AddSInt32("RotationStepMaxCount", c.maxCount);
        }
        p.Binary("ImageData", pixels.data(), pixels.size());
        MORV::VexlunePlugin plugin;
        const LiteResult r = Run(plugin, p);
        EXPECT_EQ(r.answer, c.answer);
        // For answer 13 the list of left-out angles is not compared here, so the empty leftOut of
        // the first case says nothing about the result.
        if (c.answer != 0)
            continue;
        EXPECT_TRUE(r.hasAllFaces);
        ASSERT_EQ(r.anglesLeftOut.size(), c.leftOut.size());
        for (size_t k = 0; k < c.leftOut.size(); ++k) {
            EXPECT_NEAR(r.anglesLeftOut[k].first, c.leftOut[k], 1e-4);
            EXPECT_NE(r.anglesLeftOut[k].second.find("over the bound of 4834304 (4 x the picture's pixels + 4 Mpx)"),
                      std::string::npos)
                << r.anglesLeftOut[k].second;
        }
    }
}

TEST_F(SingleImageRequestTest, AnglesRunWithinTheRequestsMemoryBudget)
{
    // 2048 x 2048 at five angles of 15 degrees: the upright search holds
    // 63 MB, each 30-degree angle 118 MB; the budget, 2 x 63 MB + 256 MiB,
    // holds four groups side by side, not five. The faces do not depend on
    // the groups.
    if (MORV::GetCPUCount() < 5)
        GTEST_SKIP() << "needs five processors";
    const int32_t side = 2048;
    const std::vector<uint8_t> pixels = MakeFrame(side, side, 1000, 900, 48);
    auto params = [&](int32_t threads) {
        LiteParams p = FiveAnglesParams(pixels, side);
        p.list.AddSInt32("RotationThreads", threads);
        return p;
    };
    MORV::VexlunePlugin plugin;
    // One thread gives the reference faces. Nothing may be logged in this run; the budget message
    // is expected only when fewer groups run than were asked for.
    const LiteResult one = Run(plugin, params(1));
    ASSERT_EQ(one.answer, 0);
    EXPECT_FALSE(one.faces.empty());
    EXPECT_TRUE(Messages().empty());
    ClearLog();
    // All five searches at once would hold about 63 + 2 x 88 + 2 x 118 = 475 MB, while the budget
    // is about 2 x 63 + 268 = 394 MB, so one group has to go.
    const LiteResult r = Run(plugin, params(5));
    ASSERT_EQ(r.answer, 0);
    EXPECT_TRUE(r.anglesLeftOut.empty());
    ASSERT_EQ(r.faces.size(), one.faces.size());
    for (size_t i = 0; i < r.faces.size(); ++i) {
        // Compared bit for bit, without a tolerance: the number of groups may change the speed but
        // not a single digit of the result.
        EXPECT_EQ(std::memcmp(r.faces[i].norm, one.faces[i].norm, sizeof r.faces[i].norm), 0) << i;
        EXPECT_EQ(r.faces[i].score, one.faces[i].score) << i;
    }

    ASSERT_EQ(Messages().size(), 1u);
    long long budget = 0, peak = 0;
    int groups = 0, asked = 0;
    // sscanf returns the number of values it filled in, so 4 means that the message matched up to
    // its last number. Rewording the message means changing this format too.
    ASSERT_EQ(std::sscanf(Messages()[0].c_str(),
                          "MORVBuild: Memory budget of %lld bytes: %d of %d groups of angles side by side, at most "
                          "%lld bytes charged",
                          &budget, &groups, &asked, &peak),
              4)
        << Messages()[0];
    const double d = 0.017453292519943295;
    // The expected budget is computed with the plan's own functions from the upright search and
    // the largest angle, so a change of the cost model does not need new constants here.
    const int64_t upright = MORV::AngleSearchBytes(side, side, 0.0, false, false);
    const int64_t turned = MORV::AngleSearchBytes(side, side, 30.0 * d, false, false);
    EXPECT_EQ(budget, MORV::RequestBudgetBytes(upright, turned, 0));
    EXPECT_EQ(groups, 4);
    EXPECT_EQ(asked, 5);
    // What was charged: more than the largest angle alone (the canvases and
    // tables are counted), never more than the budget.
    EXPECT_GT(peak, turned);
    EXPECT_LE(peak, budget);
}

TEST_F(SingleImageRequestTest, AnglesOverTheHostsBudgetAreLeftOutBeforeAllocating)
{
    // "MemoryBudgetMB" lowers the budget: 2048 x 2048 needs 63 MB upright,
    // 88 MB at 15 degrees and 118 MB at 30.
    const int32_t side = 2048;
    const std::vector<uint8_t> pixels = MakeFrame(side, side, 1000, 900, 48);
    struct Case {
        const char* name;
        int32_t megabytes;
        int32_t answer;
        std::vector<double> leftOut;
    };
    // With 1 MB not even the upright search fits, so all five angles are named and the answer is
    // 13. With 100 MB the angles up to 15 degrees fit at 88 MB and those of 30 degrees do not at
    // 118 MB. A negative budget is a bad option and is refused with 2 before any result is
    // written.
    const Case cases[] = {{"none fits", 1, 13, {0.0, -15.0, 15.0, -30.0, 30.0}},
                          {"the 30-degree angles do not fit", 100, 0, {-30.0, 30.0}},
                          {"below 0", -1, 2, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        LiteParams p = FiveAnglesParams(pixels, side);
        p.list.AddSInt32("MemoryBudgetMB", c.megabytes);
        MORV::VexlunePlugin plugin;
        const LiteResult r = Run(plugin, p);
        EXPECT_EQ(r.answer, c.answer);
        if (c.answer == 2) {
            EXPECT_TRUE(r.untouched);
            continue;
        }
        ASSERT_FALSE(r.untouched);
        EXPECT_TRUE(r.hasAllFaces);
        ASSERT_EQ(r.anglesLeftOut.size(), c.leftOut.size());
        // The megabytes are binary ones: 100 becomes 100 x 2^20 = 104857600 bytes in the reason.
        // The case of -1 has left the loop body before this line.
        const std::string budget = "over the request's memory budget of " +
                                   std::to_string(int64_t(c.megabytes) << 20) + " bytes";
        for (size_t k = 0; k < c.leftOut.size(); ++k) {
            EXPECT_NEAR(r.anglesLeftOut[k].first, c.leftOut[k], 1e-9);
            EXPECT_NE(r.anglesLeftOut[k].second.find(budget), std::string::npos) << r.anglesLeftOut[k].second;
        }
        if (c.answer == 13) {
            // Refused before any detector was made.
            EXPECT_TRUE(r.faces.empty());
            // The plugin is still in scope, so a count of 0 means that none was made, not that it
            // has already been destroyed.
            EXPECT_EQ(DetectorAPI::LiveFaceDetectorCount(), 0);
        }
    }
}

TEST_F(SingleImageRequestTest, ExecutorsOutnumberingTheProcessorsOfTheObjectsMaking)
{
    // The object is made while the process runs on one processor; the
    // request later runs with all of them and eight rotation threads.
    if (MORV::GetCPUCount() < 4)
        GTEST_SKIP() << "needs four processors";
    // Held by pointer so that the object can be made inside the block below and outlive it.
    // Anything it sizes by the number of processors in its constructor is then sized for one.
    std::unique_ptr<MORV::VexlunePlugin> plugin;
    {
        TestSupport::OneProcessor pinned;
        ASSERT_TRUE(pinned.Pinned());
        plugin = std::make_unique<MORV::VexlunePlugin>();
    }

    const std::vector<uint8_t> pixels = PatternPixels(true);
    LiteParams p = RawParams(pixels);
    // Step 10 with count 8 gives eight angles, 0, -10, 10, -20, 20, -30, 30 and -40 degrees, one
    // for each of the eight rotation threads.
    p.list.AddFloat64("RotationStepAngleDeg", 10.0);
    p.list.AddSInt32("RotationStepMaxCount", 8);
    p.list.AddSInt32("RotationThreads", 8);
    const LiteResult r = Run(*plugin, p);
    EXPECT_EQ(r.answer, 0);
    EXPECT_EQ(r.faces.size(), 1u);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SingleImageRequestTest, ModelAndFilterNamesOfNoRegularFileFailWithoutWaiting)
{
    // FIFOs in the module's folder as "DetectorType" and as "FilterType":
    // each request fails at once.
    const std::string folder = GetPluginResourceFolder(kLite).c_str();
    const std::string fifo = "perframe-" + std::to_string(::getpid()) + "-fifo.bin";
    // Opening a FIFO for reading normally blocks until a writer appears, and this one has none, so
    // a loader that simply opened the path would hang the request.
    ASSERT_EQ(::mkfifo((folder + fifo).c_str(), 0600), 0);
    const std::vector<uint8_t> pixels = PatternPixels(true);
    struct Case {
        bool asFilter;
        int32_t answer;
    };
    // The answers are those of files that do not exist: 1 for the model, 3 for the filter.
    for (const Case c : {Case{false, 1}, Case{true, 3}}) {
        SCOPED_TRACE(c.asFilter);
        LiteParams p;
        p.list.AddKey("DetectorType");
        // In the filter case the model is a good one, so that the failure can only come from the
        // filter.
        p.list.AddString(c.asFilter ? mModel.Name().c_str() : fifo.c_str());
        if (c.asFilter) {
            p.list.AddKey("FilterType");
            p.list.AddString(fifo.c_str());
            p.list.AddKey("FilterFalsePositives");
            p.list.AddBool(true);
        }
        p.list.AddSInt32("Width", 200);
        p.list.AddSInt32("Height", 160);
        p.Binary("ImageData", pixels.data(), pixels.size());
        MORV::VexlunePlugin plugin;
        bool blocked = false;
        // The watchdog keeps a blocked open from hanging the whole test run; blocked reports
        // whether it had to step in, and a right answer that came only after waiting still fails.
        const int32_t answer =
            TestSupport::RunWithFifoWatchdog(folder + fifo, [&] { return Run(plugin, p).answer; }, blocked);
        EXPECT_FALSE(blocked);
        EXPECT_EQ(answer, c.answer);
    }
    ::unlink((folder + fifo).c_str());
}

namespace {

// The report level file of a model in the module's folder ("FilterLevel" +
// the model's name) holding the given bytes, or a folder or a FIFO of that
// name; removed at the end.
class LevelInModuleFolder {
public:
    enum Kind { kFile, kFolder, kFifo };
    // bytes is used only for a regular file. A folder or FIFO is made in its place, which fails
    // the test if something of that name already exists.
    LevelInModuleFolder(const std::string& model, const std::vector<uint8_t>& bytes, Kind kind = kFile)
        : mPath(std::string(GetPluginResourceFolder(kLite).c_str()) + "FilterLevel" + model)
    {
        if (kind == kFolder) {
            EXPECT_EQ(::mkdir(mPath.c_str(), 0700), 0);
        } else if (kind == kFifo) {
            EXPECT_EQ(::mkfifo(mPath.c_str(), 0600), 0);
        } else {
            std::ofstream out(mPath, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
    }
    // One call serves all three kinds, since remove deletes files and FIFOs as well as empty
    // folders.
    ~LevelInModuleFolder() { std::remove(mPath.c_str()); }
    const std::string& Path() const { return mPath; }

private:
    std::string mPath;
};

// The level as a raw 8-byte double in the machine's byte order, the whole content of a valid level
// file.
std::vector<uint8_t> LevelBytes(double level)
{
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &level, 8);
    return bytes;
}

} // namespace

// Adds a model that finds nothing at its own level and a filter that rejects nothing, so a face in
// a filtered result can only be due to a level file beside the model.
class FilterLevelTest : public SingleImageRequestTest {
protected:
    // The pattern picture with model as "DetectorType", filtered by the
    // filter that passes every face when filtered.
    LiteParams Params(const ModelInModuleFolder& model, bool filtered)
    {
        LiteParams p = RawParams(mPixels, true, &model);
        p.list.AddKey("FilterType");
        p.list.AddString(mPassing.Name().c_str());
        p.list.AddKey("FilterFalsePositives");
        // "FilterType" is named in both kinds of request and only this flag differs, so an
        // unfiltered run also shows that naming a filter does not switch it on.
        p.list.AddBool(filtered);
        return p;
    }

    const std::vector<uint8_t> mPixels = PatternPixels(true);
    FilterInModuleFolder mPassing{"Pass.bin", -1.0};
    // Reports nothing at its own level: every confidence of the pattern
    // lies below 0.999.
    ModelInModuleFolder mHigh{"High.bin", 0.999f};
};

TEST_F(FilterLevelTest, LevelBesideTheFilterLowersTheReportOfTheFilteredRequestOnly)
{
    // The model's own level finds nothing, filtered or not.
    {
        MORV::VexlunePlugin plugin;
        EXPECT_EQ(Run(plugin, Params(mHigh, true)).faces.size(), 0u);
    }
    // The same pattern model at objectT 0.5, filtered: the face the level
    // file must let through.
    MORV::VexlunePlugin reference;
    const LiteResult expected = Run(reference, Params(mModel, true));
    ASSERT_EQ(expected.answer, 0);
    ASSERT_EQ(expected.faces.size(), 1u);

    // Made only after the two runs above, which need the folder without it: the first shows that
    // the model finds nothing by itself. The file stays until the test ends, so the later checks
    // that find nothing run with it in place.
    const LevelInModuleFolder level(mHigh.Name(), LevelBytes(0.5));
    MORV::VexlunePlugin plugin;
    // Filtered, unfiltered and filtered again on one object (whose slots
    // keep their detector): the level applies only where the filter runs.
    const bool filteredRuns[] = {true, false, true};
    for (const bool filtered : filteredRuns) {
        SCOPED_TRACE(filtered);
        const LiteResult r = Run(plugin, Params(mHigh, filtered));
        EXPECT_EQ(r.answer, 0);
        ASSERT_EQ(r.faces.size(), filtered ? 1u : 0u);
        if (filtered) {
            EXPECT_EQ(r.faces[0].blx, expected.faces[0].blx);
            EXPECT_EQ(r.faces[0].bly, expected.faces[0].bly);
            EXPECT_EQ(r.faces[0].trx, expected.faces[0].trx);
            EXPECT_EQ(r.faces[0].try_, expected.faces[0].try_);
            // Equal to the last bit: lowering the level lets the face through but must not change
            // its place or its score.
            EXPECT_EQ(r.faces[0].confidence, expected.faces[0].confidence);
        }
    }
    // Another object sharing the cached model meanwhile keeps its level.
    MORV::VexlunePlugin other;
    // The first object is still alive and has just run at the lowered level, so a level stored in
    // a shared model would let a face through here.
    EXPECT_EQ(Run(other, Params(mHigh, false)).faces.size(), 0u);

    // The per-frame road never reads the level file.
    const std::vector<uint8_t> frame = MakeFrame(200, 160, 60, 30, 48);
    std::vector<MORV::PropertyList> format{BGRAFormat(200, 160)};
    MORV::PropertyList* offered = &format[0];
    MORV::VexlunePlugin faces;
    ASSERT_EQ(faces.SelectFrameFormat(&offered, 1), 0);
    // Names the same model while its level file still lies in the folder, so a road that read the
    // file would report the face and return more than 12 bytes.
    std::vector<MORV::PropertyList> lists{FacesOptions(0, mHigh.Name(), true)};
    ASSERT_EQ(Begin(faces, {kFaces}, lists), 0);
    const FrameOut out = Process(faces, MORV::RationalTime(1, 25), frame);
    EXPECT_FALSE(out.untouched);
    EXPECT_EQ(out.size, 12);   // the frame's time and a count of 0
    faces.EndFrameProcessing();
}

TEST_F(FilterLevelTest, DamagedLevelFilesFailTheFilteredRequestAsADamagedFilterDoes)
{
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    // The first eight bytes are a valid level of 0.5, so only the extra byte can be the reason for
    // refusing this file.
    std::vector<uint8_t> nine = LevelBytes(0.5);
    nine.push_back(0);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        LevelInModuleFolder::Kind kind;
        int32_t answer;
    };
    // A valid file has exactly 8 bytes holding a number above 0 and at most 1. A regular file that
    // breaks this answers 17; something that is no regular file answers 3, like a filter that
    // cannot be loaded. The last row shows that 1 itself is accepted.
    const Case cases[] = {
        {"7 bytes", std::vector<uint8_t>(7, 0), LevelInModuleFolder::kFile, 17},
        {"9 bytes", nine, LevelInModuleFolder::kFile, 17},
        {"empty", {}, LevelInModuleFolder::kFile, 17},
        {"NaN", LevelBytes(nan), LevelInModuleFolder::kFile, 17},
        {"infinite", LevelBytes(inf), LevelInModuleFolder::kFile, 17},
        {"0", LevelBytes(0.0), LevelInModuleFolder::kFile, 17},
        {"negative", LevelBytes(-0.5), LevelInModuleFolder::kFile, 17},
        {"1.5", LevelBytes(1.5), LevelInModuleFolder::kFile, 17},
        {"a folder", {}, LevelInModuleFolder::kFolder, 3},
        {"a FIFO", {}, LevelInModuleFolder::kFifo, 3},
        {"1, the top of the range", LevelBytes(1.0), LevelInModuleFolder::kFile, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed at the end of each round, which the next round needs, because all cases use the
        // same path and mkdir and mkfifo fail on an existing one.
        const LevelInModuleFolder level(mHigh.Name(), c.bytes, c.kind);
        ClearLog();
        MORV::VexlunePlugin plugin;
        bool blocked = false;
        const LiteResult r = TestSupport::RunWithFifoWatchdog(
            level.Path(), [&] { return Run(plugin, Params(mHigh, true)); }, blocked);
        EXPECT_FALSE(blocked);
        EXPECT_EQ(r.answer, c.answer);
        // Holds for the accepted level of 1 too: the confidences of the pattern lie below 0.999,
        // so neither that level nor the model's own reports a face.
        EXPECT_EQ(r.faces.size(), 0u);
        if (c.answer != 0) {
            EXPECT_TRUE(r.untouched);
            // Both failure answers share this one message, so only the answer tells damaged
            // contents from something that is no file.
            EXPECT_EQ(Messages(), std::vector<std::string>{"MORVBuild: Failed loading the filter's report level."});
            // Without the filter the file is never read.
            MORV::VexlunePlugin unfiltered;
            // The bad file is still in place, so answer 0 shows that it harms only requests that
            // ask for the filter.
            EXPECT_EQ(Run(unfiltered, Params(mHigh, false)).answer, 0);
        }
    }
}
