// The detector handle: factory failures, the response modifier, the model
// cache and the three detect forms with their loader and progress contracts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <new>

#include <boost/bind/bind.hpp>
#include <boost/filesystem.hpp>

#include "SearchTestSupport.h"
#include "detection/base/ExceptionUtils.h"
#include "detection/detector/DetectionMgr.h"
#include "detection/detector/DetectorCache.h"
#include "detection/detector/FaceDetector.h"
#include "tests/support/FifoWatchdog.h"

using namespace SearchTest;
using DetectorAPI::FaceDetector;
using DetectorAPI::MakeFaceDetector;
using DetectorAPI::SetResponseModifier;
using DetectorPtr = boost::shared_ptr<FaceDetector>;

namespace {

const VqIntegralClassifier& classifierOf(const DetectorPtr& d, int32_t id)
{
    return d->manager().detector()->classifier(id);
}

class FaceDetectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(DetectorAPI::LiveFaceDetectorCount(), 0);
        model = dir.path("Detector1.bin");
        writePatternModel(model);
    }
    void TearDown() override
    {
        EXPECT_EQ(DetectorAPI::LiveFaceDetectorCount(), 0);
        EXPECT_EQ(SetResponseModifier(1.0f), 0);
    }
    DetectorPtr make(const std::string& path, bool reuse = true)
    {
        DetectorPtr d;
        EXPECT_EQ(MakeFaceDetector(toU16(path), reuse, &d), 0) << path;
        return d;
    }
    TempDir dir;
    std::string model;
};

// A pattern drawn on a gray background.
RgbImage patternPhoto()
{
    return SearchTest::patternPhoto(200, 160, 120, 60, 40, 48);
}

struct ProgressLog {
    std::mutex mutex;
    std::vector<double> values;
    bool operator()(double v)
    {
        std::lock_guard<std::mutex> lock(mutex);
        values.push_back(v);
        return true;
    }
};

FaceRecord knownRecord()
{
    FaceRecord r;
    r.imageIndex = 99;
    r.x = 1;
    return r;
}

} // namespace

TEST_F(FaceDetectorTest, FailedCreationsLeaveNoDetectorAndOutUnchanged)
{
    const std::string paths[] = {
        "a.b",                          // fewer than four characters
        dir.path("Detector1.bins"),     // no three-letter extension
        dir.path(".bin"),               // empty stem
        dir.path("Missing.bin"),        // no such file
        dir.path("Detector1.bin") + std::string(1, '\0') + "x.bin",   // NUL in the name
    };
    for (const std::string& path : paths) {
        DetectorPtr out = make(model);
        DetectorPtr before = out;
        EXPECT_EQ(MakeFaceDetector(toU16(path), true, &out), 1) << path;
        EXPECT_EQ(out, before);
        EXPECT_EQ(DetectorAPI::LiveFaceDetectorCount(), 1);
    }
    DetectorPtr none;
    EXPECT_EQ(MakeFaceDetector(toU16(dir.path("Missing.bin")), true, &none), 1);
    EXPECT_FALSE(none);
    // A broken surrogate in the UTF-16 path.
    std::u16string broken = toU16(dir.path("D"));
    broken += char16_t(0xD800);
    broken += u".bin";
    EXPECT_EQ(MakeFaceDetector(broken, true, &none), 1);
    EXPECT_EQ(DetectorAPI::LiveFaceDetectorCount(), 0);
    // No detector alive: a new factor is stored.
    EXPECT_EQ(SetResponseModifier(0.5f), 0);
}

TEST_F(FaceDetectorTest, ResponseModifierWhileDetectorsExist)
{
    {
        DetectorPtr d = make(model);
        EXPECT_EQ(SetResponseModifier(1.0f), 0);   // the initial value
        EXPECT_EQ(SetResponseModifier(2.0f), 2);
        EXPECT_EQ(SetResponseModifier(std::numeric_limits<float>::quiet_NaN()), 2);
        EXPECT_EQ(classifierOf(d, 0).factor, 1.0f);
    }
    EXPECT_EQ(SetResponseModifier(0.8f), 0);
    {
        writePatternModel(model, 0.5f, true);
        DetectorPtr d = make(model, false);
        for (int32_t id = 0; id < 3; ++id)
            EXPECT_EQ(classifierOf(d, id).factor, 0.8f) << id;
        EXPECT_EQ(SetResponseModifier(0.8f), 0);   // equal to the stored value
    }
    EXPECT_EQ(SetResponseModifier(1.0f), 0);
    DetectorPtr d = make(model);
    EXPECT_EQ(classifierOf(d, 2).factor, 1.0f);
}

TEST_F(FaceDetectorTest, ModelCacheReusesByStem)
{
    DetectorPtr a = make(model);
    EXPECT_EQ(detectorCacheSize(), 1u);
    boost::filesystem::remove(model);
    // Read once: the second detector comes from the cache, with its own
    // classifier objects sharing the compiled features.
    DetectorPtr b = make(model);
    EXPECT_NE(&classifierOf(a, 0), &classifierOf(b, 0));
    EXPECT_EQ(classifierOf(a, 0).features.get(), classifierOf(b, 0).features.get());
    // Same stem in another folder with another extension: the cached model.
    DetectorPtr c = make(dir.path("elsewhere/Detector1.xml"));
    EXPECT_EQ(classifierOf(c, 0).features.get(), classifierOf(a, 0).features.get());
    // Stems are case-sensitive.
    DetectorPtr none;
    EXPECT_EQ(MakeFaceDetector(toU16(dir.path("detector1.bin")), true, &none), 1);
    // reuse false reads again and replaces the cached model; detectors made
    // before keep theirs.
    writePatternModel(model, 0.75f);
    DetectorPtr fresh = make(model, false);
    EXPECT_EQ(classifierOf(fresh, 0).objectT, 0.75f);
    EXPECT_EQ(classifierOf(a, 0).objectT, 0.5f);
    DetectorPtr later = make(model);
    EXPECT_EQ(classifierOf(later, 0).objectT, 0.75f);
    EXPECT_EQ(detectorCacheSize(), 1u);
}

TEST_F(FaceDetectorTest, CacheGoesWithTheLastDetectorAndKeepsNoFailedRead)
{
    {
        DetectorPtr a = make(model);
        DetectorPtr b = a;
        boost::filesystem::remove(model);
    }
    EXPECT_FALSE(detectorCacheExists());
    DetectorPtr none;
    EXPECT_EQ(MakeFaceDetector(toU16(model), true, &none), 1);   // read again: the file is gone
    EXPECT_EQ(detectorCacheSize(), 0u);
    writePatternModel(model);
    EXPECT_EQ(MakeFaceDetector(toU16(model), true, &none), 0);   // tried again
    EXPECT_EQ(detectorCacheSize(), 1u);
}

TEST_F(FaceDetectorTest, XmlModelsReadToo)
{
    const std::string xml = dir.path("Other.xml");
    writePatternModel(xml, 0.6f);
    DetectorPtr d = make(xml);
    EXPECT_EQ(classifierOf(d, 0).objectT, 0.6f);
}

TEST_F(FaceDetectorTest, EmptyInputsAnswerTwoAndLeaveOutAlone)
{
    DetectorPtr d = make(model);
    FaceRecordArray out;
    out.push_back(knownRecord());
    EXPECT_EQ(d->detect(0, FaceLoaderFunction(), &out), 2);
    EXPECT_EQ(d->detect(0, FaceLoaderFunction(), FaceProgressFunction(), 10, &out), 2);
    const AnyImageView empty;
    EXPECT_EQ(d->detect(&empty, &out), 2);
    EXPECT_EQ(d->detect(nullptr, &out), 2);
    const RgbImage photo = patternPhoto();
    const AnyImageView view = photo.view();
    EXPECT_EQ(d->detect(&view, nullptr), 2);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].imageIndex, 99);
    out.destroy();
}

TEST_F(FaceDetectorTest, LoaderAnsweringFalse)
{
    DetectorPtr d = make(model);
    FaceRecordArray out;
    out.push_back(knownRecord());
    ProgressLog progress;
    int releases = 0;
    FaceLoaderFunction loader = [&](int, unsigned, unsigned, AnyImageView&, boost::function<void()>& release) {
        release = [&]() { ++releases; };
        return false;
    };
    EXPECT_EQ(d->detect(5, loader, boost::ref(progress), 1, &out), 0);
    EXPECT_TRUE(out.isNull());
    EXPECT_EQ(progress.values, (std::vector<double>{1.0, 1.0}));
    EXPECT_EQ(releases, 0);
}

TEST_F(FaceDetectorTest, LoaderContractAndProgress)
{
    DetectorPtr d = make(model);
    const RgbImage photo = patternPhoto();
    struct Case {
        int32_t interval;
        bool emptyView;
    };
    for (const Case c : {Case{0, false}, Case{-5, false}, Case{20000, false}, Case{1, true}}) {
        int releases = 0;
        std::vector<std::pair<unsigned, unsigned>> preferred;
        FaceLoaderFunction loader = [&](int index, unsigned w, unsigned h, AnyImageView& view,
                                        boost::function<void()>& release) {
            EXPECT_EQ(index, 3);
            EXPECT_TRUE(viewIsEmpty(view));
            EXPECT_TRUE(release.empty());
            preferred.emplace_back(w, h);
            if (!c.emptyView)
                view = photo.view();
            release = [&]() { ++releases; };
            return true;
        };
        ProgressLog progress;
        FaceRecordArray out;
        EXPECT_EQ(d->detect(3, loader, boost::ref(progress), c.interval, &out), 0);
        EXPECT_EQ(releases, 1);   // once, before detect returned
        EXPECT_EQ(preferred, (std::vector<std::pair<unsigned, unsigned>>{{640, 480}}));
        ASSERT_GE(progress.values.size(), 2u);
        EXPECT_EQ(progress.values[progress.values.size() - 1], 1.0);
        EXPECT_EQ(progress.values[progress.values.size() - 2], 1.0);
        if (c.interval <= 0 || c.emptyView)
            EXPECT_EQ(progress.values.size(), 2u) << c.interval;
        else
            EXPECT_GT(progress.values.size(), 2u);
        for (double v : progress.values) {
            EXPECT_GE(v, 0.0);
            EXPECT_LE(v, 1.0);
        }
        if (c.emptyView) {
            EXPECT_TRUE(out.isNull());
        } else {
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0].imageIndex, 3);
        }
        out.destroy();
    }
}

TEST_F(FaceDetectorTest, ThreeFormsReportThePattern)
{
    DetectorPtr d = make(model);
    const RgbImage photo = patternPhoto();
    const AnyImageView view = photo.view();
    FaceLoaderFunction loader = [&](int, unsigned, unsigned, AnyImageView& v, boost::function<void()>&) {
        v = view;
        return true;
    };
    FaceRecordArray byView, plain, withProgress;
    ASSERT_EQ(d->detect(&view, &byView), 0);
    ASSERT_EQ(d->detect(0, loader, &plain), 0);
    ProgressLog progress;
    ASSERT_EQ(d->detect(0, loader, boost::ref(progress), 1000, &withProgress), 0);
    for (const FaceRecordArray* a : {&byView, &plain, &withProgress}) {
        ASSERT_EQ(a->size(), 1u);
        const FaceRecord& r = (*a)[0];
        EXPECT_EQ(r.x, 60);
        EXPECT_EQ(r.y, 40);
        EXPECT_EQ(r.width, 48);
        EXPECT_EQ(r.height, 48);
        EXPECT_EQ(r.detectorID, 0);
        EXPECT_EQ(r.confidence, (*a)[0].confidence);
        EXPECT_EQ(r.confidence, byView[0].confidence);
    }
    // A new detect replaces what out held.
    ASSERT_EQ(d->detect(&view, &byView), 0);
    EXPECT_EQ(byView.size(), 1u);
    byView.destroy();
    plain.destroy();
    withProgress.destroy();
}

TEST_F(FaceDetectorTest, SearchEndedByAnExceptionReleasesOnceAndReportsOneFinalProgress)
{
    // A pass-through exception from the report leaves the image search and
    // the list search; the stream is dropped with the release still pending.
    DetectorPtr d = make(model);
    d->manager().detector()->resultFunction = [](const Hit&) {
        throw ExceptionUtils::PassThroughException();
    };
    const RgbImage photo = patternPhoto();
    int releases = 0;
    int releasesSeenByProgress = -1;
    FaceLoaderFunction loader = [&](int, unsigned, unsigned, AnyImageView& view, boost::function<void()>& release) {
        view = photo.view();
        release = [&]() { ++releases; };
        return true;
    };
    std::vector<double> finals;
    FaceRecordArray out;
    EXPECT_EQ(d->detect(0, loader, [&](double v) {
        if (v == 1.0) {
            finals.push_back(v);
            releasesSeenByProgress = releases;
        }
        return true;
    }, 0, &out), 0);
    EXPECT_EQ(finals.size(), 1u);          // only the one at the end of the search
    EXPECT_EQ(releasesSeenByProgress, 0);  // not yet released then
    EXPECT_EQ(releases, 1);                // released when the stream went
    EXPECT_TRUE(out.isNull());
}

TEST_F(FaceDetectorTest, RunningOutOfMemoryAnywhereIsAFailureNotAnEmptySearch)
{
    // Memory that runs out in the loader, in a progress call of the row scan
    // (on the calling thread or on the pool's), or while reporting: the
    // search would end with no faces and the answer 0. It answers 3 with
    // out untouched, and the detector works afterwards.
    DetectorPtr d = make(model);
    const RgbImage photo = patternPhoto();
    FaceLoaderFunction loader = [&](int, unsigned, unsigned, AnyImageView& view, boost::function<void()>&) {
        view = photo.view();
        return true;
    };
    FaceLoaderFunction failingLoader = [&](int, unsigned, unsigned, AnyImageView&, boost::function<void()>&) -> bool {
        throw std::bad_alloc();
    };
    {
        FaceRecordArray out;
        out.push_back(knownRecord());
        EXPECT_EQ(d->detect(0, failingLoader, &out), 3);
        EXPECT_EQ(d->detect(0, loader, [](double v) -> bool {
            if (v < 1.0)
                throw std::bad_alloc();
            return true;
        }, 100, &out), 3);
        d->manager().detector()->resultFunction = [](const Hit&) { throw std::bad_alloc(); };
        EXPECT_EQ(d->detect(0, loader, &out), 3);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].imageIndex, 99);
        out.destroy();
        d.reset();
        d = make(model);
        FaceRecordArray found;
        EXPECT_EQ(d->detect(0, loader, &found), 0);
        EXPECT_EQ(found.size(), 1u);
        found.destroy();
    }
}

TEST_F(FaceDetectorTest, ModelsAreReadOnlyFromRegularFiles)
{
    // A FIFO named as the model would block the open, and with it the
    // detector mutex of the whole process, until a writer came; a folder
    // is no model either.
    const std::string fifo = dir.path("Fifo.bin");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    bool blocked = false;
    DetectorPtr out;
    EXPECT_EQ(TestSupport::RunWithFifoWatchdog(fifo, [&] { return MakeFaceDetector(toU16(fifo), true, &out); }, blocked),
              1);
    EXPECT_FALSE(blocked);
    EXPECT_FALSE(out);
    ::unlink(fifo.c_str());

    const std::string folder = dir.path("Folder.bin");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    DetectorPtr none;
    EXPECT_EQ(MakeFaceDetector(toU16(folder), true, &none), 1);
    EXPECT_FALSE(none);
    EXPECT_EQ(DetectorAPI::LiveFaceDetectorCount(), 0);
    ::rmdir(folder.c_str());
}

TEST_F(FaceDetectorTest, ReportLevelOfOneDetectorStandsInForItsModelsObjectTAlone)
{
    // A detector whose model reports above 0.999 (nothing here) with the
    // report level 0.5 finds what the same model at objectT 0.5 finds, bit
    // for bit, the scale focus's choice of scales included; another detector
    // of the same cached model, and the model's classifiers, keep 0.999.
    const RgbImage photo = patternPhoto();
    const AnyImageView view = photo.view();
    for (const bool scaleFocus : {false, true}) {
        SCOPED_TRACE(scaleFocus);
        const std::string own = dir.path(scaleFocus ? "OwnFocus.bin" : "Own.bin");
        const std::string high = dir.path(scaleFocus ? "HighFocus.bin" : "High.bin");
        writePatternModel(own, 0.5f, false, scaleFocus);
        writePatternModel(high, 0.999f, false, scaleFocus);
        DetectorPtr reference = make(own);
        DetectorPtr lowered = make(high);
        DetectorPtr other = make(high);
        FaceRecordArray expected, found, untouched, reset;
        ASSERT_EQ(reference->detect(&view, &expected), 0);
        ASSERT_EQ(expected.size(), 1u);
        lowered->setReportLevel(0.5f);
        ASSERT_EQ(lowered->detect(&view, &found), 0);
        ASSERT_EQ(other->detect(&view, &untouched), 0);
        ASSERT_EQ(found.size(), expected.size());
        for (size_t k = 0; k < found.size(); ++k) {
            EXPECT_EQ(found[k].x, expected[k].x);
            EXPECT_EQ(found[k].y, expected[k].y);
            EXPECT_EQ(found[k].width, expected[k].width);
            EXPECT_EQ(found[k].confidence, expected[k].confidence);
        }
        EXPECT_EQ(untouched.size(), 0u);
        EXPECT_EQ(classifierOf(lowered, 0).objectT, 0.999f);
        EXPECT_EQ(classifierOf(other, 0).objectT, 0.999f);
        // Without the level again: the model's own.
        lowered->setReportLevel(std::nullopt);
        ASSERT_EQ(lowered->detect(&view, &reset), 0);
        EXPECT_EQ(reset.size(), 0u);
        for (FaceRecordArray* a : {&expected, &found, &untouched, &reset})
            a->destroy();
    }
}
