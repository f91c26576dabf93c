/*
 * Checks how FaceDetectorProvider loads detectors and filters by plain file name from the module's
 * folder, caches them per slot, and answers bad names, bad slots and bad files. The fixture first
 * writes a pattern model and a filter file into that folder; each test then makes its own provider
 * and compares the pointers it hands out to tell a cached object from a new one. Two tests cover
 * the error mapping and the file name rule alone. The last one runs loader, detector and face
 * mapping in sequence on a drawn picture.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FeatureTestSupport.h"
#include "MORVFoundation/private/SystemInfo.h"
#include "MORVPlugin/Vexlune/source/FaceDetectorProvider.h"
#include "MORVPlugin/Vexlune/source/FaceFilterHog.h"
#include "MORVPlugin/Vexlune/source/FaceMapping.h"
#include "MORVPlugin/Vexlune/source/ImageLoader.h"
#include "MORVPlugin/api/source/Module.h"
#include "detection/detector/FaceDetector.h"
#include "tests/detection_search/SearchTestSupport.h"
#include "tests/plugin/LogCapture.h"
#include "tests/support/NoDetectorLeftTest.h"
#include "tests/support/OneProcessor.h"

using DetectorPtr = boost::shared_ptr<DetectorAPI::FaceDetector>;
using FilterPtr = std::shared_ptr<MORV::IFaceFilter<>>;

namespace {

constexpr char kUid[] = "zelbrin.vantrel.morv.zu.vexlune.lite";

// Files placed in the module's folder (for these tests the folder of the
// test program), removed at the end.
class ModuleFolderFiles {
public:
    // Paths are formed as mFolder + name with no separator added, so the folder has to end in a
    // slash. The process id in the prefix keeps test programs that run at the same time from
    // touching each other's files.
    ModuleFolderFiles() : mFolder(GetPluginResourceFolder(kUid).c_str()), mPrefix("features-" + std::to_string(::getpid()) + "-") {}
    ~ModuleFolderFiles()
    {
        // Files go before folders, and folders in reverse order of creation, because rmdir removes
        // only empty directories. Errors are ignored: some recorded names never became files.
        for (const std::string& f : mFiles)
            std::remove(f.c_str());
        for (auto it = mFolders.rbegin(); it != mFolders.rend(); ++it)
            ::rmdir(it->c_str());
    }
    // The plain name of a new file in the folder.
    std::string Name(const std::string& name)
    {
        const std::string plain = mPrefix + name;
        // Only records the path for removal and creates nothing, so the same call also supplies
        // names of files that must be missing.
        mFiles.push_back(mFolder + plain);
        return plain;
    }
    std::string Path(const std::string& plainName) const { return mFolder + plainName; }
    std::string Subfolder(const std::string& name)
    {
        const std::string plain = mPrefix + name;
        ::mkdir((mFolder + plain).c_str(), 0700);
        // Only the folder itself is recorded here. A file put inside it must be passed to Track,
        // or the folder is not empty when rmdir runs.
        mFolders.push_back(mFolder + plain);
        return plain;
    }
    void Track(const std::string& relative) { mFiles.push_back(mFolder + relative); }
    const std::string& Folder() const { return mFolder; }

private:
    std::string mFolder;
    std::string mPrefix;
    std::vector<std::string> mFiles;
    std::vector<std::string> mFolders;
};

class FaceDetectorProviderTest : public TestSupport::NoDetectorLeftTest {
protected:
    void SetUp() override
    {
        NoDetectorLeftTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for before the files are written.
        if (HasFatalFailure())
            return;
        mModel = mFiles.Name("Detector1.bin");
        SearchTest::writePatternModel(mFiles.Path(mModel));
        mFilter = mFiles.Name("FilterDetector1.bin");
        // 2774 equal weights, the count that the 66-wide filter window needs.
        FeatureTests::WriteBytes(mFiles.Path(mFilter), FeatureTests::FilterFileBytes(std::vector<float>(2774, 0.5f), 1.0));
    }
    void TearDown() override
    {
        EXPECT_EQ(ChangeResponseModifier(1.0f, kUid), 0);
        NoDetectorLeftTest::TearDown();
    }
    static size_t Logged(const char* text) { return VexluneHost::HostLog::Instance().Matching(text).size(); }

    ModuleFolderFiles mFiles;
    // Plain names, as the provider takes them; mFiles.Path gives the full path for writing.
    std::string mModel;
    std::string mFilter;
};

} // namespace

TEST(FaceDetectorProviderCodes, MapDetectorError)
{
    // Codes 0, 1 and 2 pass through, 3 becomes 13, and the others tried, negative ones included,
    // become 1.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 13}, {4, 1}, {-1, 1}, {12, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(MapDetectorError(c.first), c.second) << c.first;
}

TEST(FaceDetectorProviderCodes, PlainFileNames)
{
    // Dots are allowed in any number except as the whole names "." and "..". An empty name and
    // either kind of slash are refused.
    for (const char* good : {"Detector1.bin", "a", "...", ".hidden", "x..y"})
        EXPECT_TRUE(IsPlainFileName(good)) << good;
    for (const char* bad : {"", ".", "..", "../Detector1.bin", "sub/Detector1.bin", "/etc/passwd", "a\\b"})
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
}

TEST_F(FaceDetectorProviderTest, CachesOneDetectorPerSlotAndName)
{
    FaceDetectorProvider provider;
    // At least one slot exists even if the processor count is reported as 0.
    EXPECT_EQ(provider.GetSlotCount(), std::max(MORV::GetCPUCount(), 1));
    DetectorPtr first;
    DetectorPtr second;
    ASSERT_EQ(provider.GetDetector(kUid, first, mModel.c_str(), true, 0), 0);
    ASSERT_TRUE(first);
    ASSERT_EQ(provider.GetDetector(kUid, second, mModel.c_str(), true, 0), 0);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(DetectorAPI::LiveFaceDetectorCount(), 1);

    // Without reuse a new detector replaces the slot's every time.
    DetectorPtr third;
    // first still holds the old detector here, so the new one cannot be given the same address and
    // the inequality below is a real test.
    ASSERT_EQ(provider.GetDetector(kUid, third, mModel.c_str(), false, 0), 0);
    EXPECT_NE(third.get(), first.get());
    DetectorPtr again;
    ASSERT_EQ(provider.GetDetector(kUid, again, mModel.c_str(), true, 0), 0);
    EXPECT_EQ(again.get(), third.get());

    // Another slot has a detector of its own.
    if (provider.GetSlotCount() > 1) {
        DetectorPtr other;
        ASSERT_EQ(provider.GetDetector(kUid, other, mModel.c_str(), true, provider.GetSlotCount() - 1), 0);
        EXPECT_NE(other.get(), third.get());
    }
    // With the test's own pointers gone, any detector still counted is held by the provider's
    // slots.
    first.reset();
    second.reset();
    third.reset();
    again.reset();
    // The slots keep their detectors until the provider goes; the score
    // factor cannot change meanwhile.
    EXPECT_GE(DetectorAPI::LiveFaceDetectorCount(), 1);
    EXPECT_EQ(ChangeResponseModifier(1.5f, kUid), 2);
    // A request for 1.0 is answered with 0 even while detectors live, unlike the 1.5 just refused;
    // TearDown makes the same request.
    EXPECT_EQ(ChangeResponseModifier(1.0f, kUid), 0);
}

TEST_F(FaceDetectorProviderTest, RefusedDetectorsLeaveTheSlotAsItWas)
{
    FaceDetectorProvider provider;
    DetectorPtr held;
    ASSERT_EQ(provider.GetDetector(kUid, held, mModel.c_str(), true, 0), 0);

    // Names that are not files of the module's folder, even when the file
    // exists there by another road.
    const std::string sub = mFiles.Subfolder("models");
    // A real model is written there, so the refusal below is due to the form of the name and not
    // to a missing file.
    SearchTest::writePatternModel(mFiles.Path(sub + "/Detector1.bin"));
    mFiles.Track(sub + "/Detector1.bin");
    struct Case {
        std::string name;
        int32_t slot;
        int32_t code;
    };
    // Bad names give 1, bad slots 2. The "../" name leads back to the existing model: for a folder
    // "/a/b/" the search starts before the final slash, finds the one ahead of "b", and yields
    // "../b/" plus the model name.
    const std::vector<Case> cases = {
        {"", 0, 1},
        {mFiles.Name("missing.bin"), 0, 1},
        {sub + "/Detector1.bin", 0, 1},
        {"../" + mFiles.Folder().substr(mFiles.Folder().rfind('/', mFiles.Folder().size() - 2) + 1) + mModel, 0, 1},
        {mModel, -1, 2},
        {mModel, provider.GetSlotCount(), 2},
    };
    for (const Case& c : cases) {
        DetectorPtr out;
        // Reuse is off, so the provider cannot answer from the slot; the attempt must fail without
        // dropping the detector held there.
        EXPECT_EQ(provider.GetDetector(kUid, out, c.name.c_str(), false, c.slot), c.code) << c.name;
        EXPECT_FALSE(out) << c.name;
        // The slot still hands out its detector.
        DetectorPtr cached;
        ASSERT_EQ(provider.GetDetector(kUid, cached, mModel.c_str(), true, 0), 0);
        EXPECT_EQ(cached.get(), held.get()) << c.name;
    }
    // Of the six cases only the empty name logs this message; the two bad slots account for the
    // count of 2 below.
    EXPECT_EQ(Logged("Detector name missing"), 1u);
    // The module's folder exists, so an empty name does not ask for a type.
    EXPECT_EQ(Logged("Face detector type needs to be specified!"), 0u);
    EXPECT_EQ(Logged("Detector name vector too small"), 2u);
}

TEST_F(FaceDetectorProviderTest, SlotsGrowForARequestAfterTheProcessorsChanged)
{
    // Made while the process ran on one processor: one slot. A later
    // request with eight executors reserves eight.
    std::unique_ptr<FaceDetectorProvider> made;
    {
        TestSupport::OneProcessor pinned;
        // If pinning failed, the provider could see more processors and the slot count of 1 below
        // would mean nothing. The pin ends with this block, while the provider lives on.
        ASSERT_TRUE(pinned.Pinned());
        made = std::make_unique<FaceDetectorProvider>();
    }
    FaceDetectorProvider& provider = *made;
    EXPECT_EQ(provider.GetSlotCount(), 1);

    DetectorPtr first;
    ASSERT_EQ(provider.GetDetector(kUid, first, mModel.c_str(), true, 0), 0);
    ASSERT_TRUE(provider.ReserveSlots(8));
    EXPECT_EQ(provider.GetSlotCount(), 8);
    DetectorPtr last;
    ASSERT_EQ(provider.GetDetector(kUid, last, mModel.c_str(), true, 7), 0);
    EXPECT_NE(last.get(), first.get());
    FilterPtr filter;
    // Growing the slots must make room for filters as well as detectors, so the last index, 7, is
    // tried for both.
    EXPECT_EQ(provider.GetFilter(kUid, filter, mFilter.c_str(), true, 7), 0);
    // The cached slot survives; slots never shrink; the bound holds.
    DetectorPtr again;
    ASSERT_EQ(provider.GetDetector(kUid, again, mModel.c_str(), true, 0), 0);
    EXPECT_EQ(again.get(), first.get());
    // Asking for fewer slots than exist succeeds and changes nothing; asking for more than
    // kMaxSlots fails and also leaves the count alone.
    EXPECT_TRUE(provider.ReserveSlots(2));
    EXPECT_EQ(provider.GetSlotCount(), 8);
    EXPECT_FALSE(provider.ReserveSlots(FaceDetectorProvider::kMaxSlots + 1));
    EXPECT_EQ(provider.GetSlotCount(), 8);
}

TEST_F(FaceDetectorProviderTest, AnEmptySlotIsNeverHandedOut)
{
    FaceDetectorProvider provider;
    DetectorPtr out;
    // Reuse is on and the slot is empty. The provider must report the load error instead of
    // returning success with a null pointer.
    EXPECT_EQ(provider.GetDetector(kUid, out, "", true, 0), 1);
    EXPECT_FALSE(out);
    EXPECT_EQ(provider.GetDetector(kUid, out, mFiles.Name("absent.bin").c_str(), true, 0), 1);
    EXPECT_FALSE(out);
    EXPECT_EQ(DetectorAPI::LiveFaceDetectorCount(), 0);
}

TEST_F(FaceDetectorProviderTest, CachesFiltersPerSlotAndName)
{
    FaceDetectorProvider provider;
    FilterPtr first;
    ASSERT_EQ(provider.GetFilter(kUid, first, mFilter.c_str(), true, 0), 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetWindowSize().x, 66);
    FilterPtr same;
    ASSERT_EQ(provider.GetFilter(kUid, same, mFilter.c_str(), true, 0), 0);
    EXPECT_EQ(same.get(), first.get());
    FilterPtr fresh;
    ASSERT_EQ(provider.GetFilter(kUid, fresh, mFilter.c_str(), false, 0), 0);
    EXPECT_NE(fresh.get(), first.get());

    // The four bytes are a count of 4 with no weights after it. Such a cut-off file gives 17,
    // while a file that cannot be found gives 3.
    const std::string shortFile = mFiles.Name("FilterShort");
    FeatureTests::WriteBytes(mFiles.Path(shortFile), {4, 0, 0, 0});
    struct Case {
        std::string name;
        int32_t slot;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {mFiles.Name("FilterMissing"), 0, 3},
        {shortFile, 0, 17},
        {"", 0, 3},
        {"../" + mFilter, 0, 3},
        {mFilter, provider.GetSlotCount(), 2},
    };
    for (const Case& c : cases) {
        FilterPtr out;
        // Reuse is on, yet slot 0 holds a filter of another name, so it must not be handed out for
        // these names.
        EXPECT_EQ(provider.GetFilter(kUid, out, c.name.c_str(), true, c.slot), c.code) << c.name;
        EXPECT_FALSE(out) << c.name;
        FilterPtr cached;
        ASSERT_EQ(provider.GetFilter(kUid, cached, mFilter.c_str(), true, 0), 0);
        // The slot holds fresh, not first, since the request without reuse replaced it.
        EXPECT_EQ(cached.get(), fresh.get()) << c.name;
    }
    EXPECT_EQ(Logged("Filter name missing"), 1u);
    EXPECT_EQ(Logged("Filtername vector too small"), 1u);
}

// The detector sees the loader's view and its faces map back into the
// picture, rows counted from the top, whatever the preparation.
TEST_F(FaceDetectorProviderTest, FacesOfPreparedImagesMapBackIntoThePicture)
{
    FaceDetectorProvider provider;
    DetectorPtr detector;
    ASSERT_EQ(provider.GetDetector(kUid, detector, mModel.c_str(), true, 0), 0);

    // The pattern at (60, 30) from the top of a 200 x 160 picture.
    SearchTest::RgbImage picture;
    picture.width = 200;
    picture.height = 160;
    picture.pixels.assign(size_t(200) * 160 * 3, 120);
    SearchTest::drawPattern(picture, 60, 30, 48);

    struct Case {
        bool bottomUp;
        bool pad;
        double degrees;
        // Upright pictures must map back exactly; turned ones may be off by 2 pixels.
        int tolerance;
    };
    const Case cases[] = {
        {true, false, 0.0, 0}, {false, false, 0.0, 0}, {true, true, 0.0, 0}, {false, true, 0.0, 0},
        {true, false, 90.0, 2}, {false, false, -90.0, 2}, {true, false, 180.0, 2},
    };
    // Every case gets its own index, and the matrix is stored under the same index that is given
    // to detect.
    int32_t imageIndex = 40;
    for (const Case& c : cases) {
        MORV::ImageBGRA32 image;
        FeatureTests::FillImage(image, 200, 160, [&](int32_t x, int32_t memoryRow) {
            // In a bottom-up image memory row 0 is picture row 159, so the same picture is stored
            // in both layouts and one expected box serves all cases.
            const int32_t y = c.bottomUp ? 159 - memoryRow : memoryRow;
            const uint8_t* p = &picture.pixels[(size_t(y) * 200 + x) * 3];
            // The RGB bytes are packed with blue lowest and full alpha on top: pure red becomes
            // 0xFFFF0000.
            return static_cast<uint32_t>(p[2]) | (static_cast<uint32_t>(p[1]) << 8) |
                   (static_cast<uint32_t>(p[0]) << 16) | 0xFF000000u;
        });
        image.SetBottomUp(c.bottomUp);
        MORV::ImageLoader loader(&image, false, c.pad, 0, 0, false);
        // The loader takes radians: 90 degrees becomes about 1.5708.
        const float angle = static_cast<float>(c.degrees * 0.017453292519943295);
        const int32_t index = imageIndex++;
        FaceRecordArray found;
        ASSERT_EQ(detector->detect(index, loader.LoaderFunction(angle), &found), 0);
        // The loader does its work while detect runs, so its error and matrix are read only
        // afterwards.
        ASSERT_EQ(loader.GetError(), 0);
        VexluneUtils::MatrixTable matrices;
        matrices[index] = loader.GetMatrix();
        FaceRecordArray mapped;
        VexluneUtils::MapFacesToInputImage(found, matrices, c.degrees == 0.0 ? index : -1, mapped);
        // One matching face is enough; further detections do not fail the case.
        bool hit = false;
        for (const FaceRecord& r : mapped)
            hit = hit || (std::abs(r.x - 60) <= c.tolerance && std::abs(r.y - 30) <= c.tolerance &&
                          std::abs(r.width - 48) <= c.tolerance && std::abs(r.height - 48) <= c.tolerance);
        EXPECT_TRUE(hit) << "bottomUp " << c.bottomUp << " pad " << c.pad << " degrees " << c.degrees << ", "
                         << mapped.size() << " faces, first at " << (mapped.empty() ? -1 : mapped[0].x) << ","
                         << (mapped.empty() ? -1 : mapped[0].y);
        // The failure message above still reads mapped, so the arrays are destroyed only after it.
        found.destroy();
        mapped.destroy();
    }
}
