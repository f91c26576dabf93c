// The feature-query slots of the two plug-in classes, through their suite.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "MORVFoundation/public/PropertyList.h"
#include "MORVPlugin/api/source/Module.h"
#include "MORVPlugin/Vexlune/source/FaceGrouping.h"
#include "MORVPlugin/Vexlune/source/FaceGroupingInput.h"
#include "MORVPlugin/Vexlune/source/Vexlune.h"
#include "host/source/HostMediaData.h"
#include "host/source/HostMediaStore.h"
#include "TestPlugins.h"

namespace {

const char kFaces[] = "zelbrin.vantrel.morv.kwo.vexlune.faces";
// Vexlune offers this id as a request feature and the grouping class lists it as required, so it
// is the link between the two plug-ins.
const char kFaceList[] = "zelbrin.vantrel.morv.pim.vexlune.facelist";
const char kLite[] = "zelbrin.vantrel.morv.zu.vexlune.lite";
const char kGrouping[] = "zelbrin.vantrel.morv.pim.vexlune.facegrouping";

// The suite starts zeroed and is filled for one plug-in object. The tests then call its slots with
// suite.plugin as the first argument, so the object has to outlive the suite.
PluginSuite SuiteOf(MORV::PluginBase& plugin)
{
    PluginSuite suite{};
    WPluginGetSuite_1(0, &plugin, &suite);
    return suite;
}

struct Features {
    std::vector<std::string> frame;
    std::vector<std::string> request;
    // Kept as the raw pointer so that a test can tell a list the slot left alone from one it
    // replaced.
    const char** framePointer = nullptr;
};

// Calls a provided or required features slot and copies its answer. presetFrame goes in as the
// initial frame list: if the slot does not write its out parameters, framePointer still equals it.
// The counts start at -1, so an unwritten count gives an empty vector, just as 0 does.
Features Query(GetFeaturesProc proc, void* plugin, const char** presetFrame)
{
    const char** frameIds = presetFrame;
    const char** requestIds = nullptr;
    int32_t frameCount = -1;
    int32_t requestCount = -1;
    proc(plugin, &frameIds, &frameCount, &requestIds, &requestCount);
    Features features;
    features.framePointer = frameIds;
    for (int32_t i = 0; i < frameCount; ++i)
        features.frame.push_back(frameIds[i]);
    for (int32_t i = 0; i < requestCount; ++i)
        features.request.push_back(requestIds[i]);
    return features;
}

// Offers the lists to the plug-in as frame formats in the given order. The result is the index of
// the format taken, or -1 when none suits.
int32_t Select(const PluginSuite& suite, std::vector<MORV::PropertyList*> lists)
{
    std::vector<PropertyListSuite*> buffers;
    for (MORV::PropertyList* list : lists)
        buffers.push_back(list->GetSuite());
    return suite.SelectFrameFormatProc(suite.plugin, buffers.data(), static_cast<int32_t>(buffers.size()));
}

// The signature slots hand out templates as untyped pointers. The cast is unchecked, so the
// pointer must be non-null and really point to a PropertyList. Only the used part of the data is
// copied, which lets two lists be compared byte by byte.
std::vector<uint8_t> BytesOf(const void* templateList)
{
    const MORV::PropertyList* list = static_cast<const MORV::PropertyList*>(templateList);
    const uint8_t* data = static_cast<const uint8_t*>(list->GetData());
    return std::vector<uint8_t>(data, data + list->GetDataUsed());
}

std::vector<uint8_t> BytesOf(const MORV::PropertyList& list)
{
    return BytesOf(static_cast<const void*>(&list));
}

} // namespace

class FeaturePluginTest : public LogCapture {};

TEST_F(FeaturePluginTest, FeatureListsOfBothClasses)
{
    MORV::VexlunePlugin vexlune;
    MORV::FaceGroupingPlugin grouping;
    PluginSuite v = SuiteOf(vexlune);
    PluginSuite g = SuiteOf(grouping);
    const char* preset[] = {"preset"};

    Features provided = Query(v.GetProvidedFeaturesProc, v.plugin, preset);
    EXPECT_EQ(provided.frame, std::vector<std::string>{kFaces});
    EXPECT_EQ(provided.request, (std::vector<std::string>{kFaceList, kLite}));
    Features required = Query(v.GetRequiredFeaturesProc, v.plugin, preset);
    EXPECT_TRUE(required.frame.empty());
    EXPECT_TRUE(required.request.empty());
    EXPECT_EQ(required.framePointer, preset); // the lists are left untouched

    provided = Query(g.GetProvidedFeaturesProc, g.plugin, preset);
    // The grouping class does write its frame list: the preset pointer went in and null came out,
    // unlike the untouched list of Vexlune's required features above.
    EXPECT_EQ(provided.framePointer, nullptr);
    EXPECT_TRUE(provided.frame.empty());
    EXPECT_EQ(provided.request, std::vector<std::string>{kGrouping});
    required = Query(g.GetRequiredFeaturesProc, g.plugin, preset);
    EXPECT_TRUE(required.frame.empty());
    EXPECT_EQ(required.request,
              (std::vector<std::string>{kFaceList, "zelbrin.vantrel.oxv.pim.scenedetection.scenecuts"}));
}

TEST_F(FeaturePluginTest, SignaturesHandOutTheModuleWideTemplates)
{
    MORV::VexlunePlugin vexlune;
    PluginSuite v = SuiteOf(vexlune);
    const void* first = nullptr;
    // The three ids must yield one and the same template object. The first pass stores its address
    // in first, and the later passes compare against it.
    for (const char* id : {kFaces, kFaceList, kLite}) {
        SCOPED_TRACE(id);
        int marker = 0;
        int32_t parameterKind = -1, resultKind = -1;
        const void* parameterTemplate = &marker;
        const void* resultTemplate = nullptr;
        v.GetFeatureSignatureProc(v.plugin, id, &parameterKind, &parameterTemplate, &resultKind, &resultTemplate);
        // Kind 0 comes with no parameter template, so the marker's address must survive the call.
        // Kind 3, here and for grouping below, comes with a template that reads as a PropertyList.
        EXPECT_EQ(parameterKind, 0);
        EXPECT_EQ(parameterTemplate, &marker); // left untouched
        EXPECT_EQ(resultKind, 3);
        // A fatal check, because BytesOf below would dereference the null pointer.
        ASSERT_NE(resultTemplate, nullptr);
        if (first == nullptr)
            first = resultTemplate;
        EXPECT_EQ(resultTemplate, first);
        EXPECT_EQ(BytesOf(resultTemplate), BytesOf(MORV::PropertyList("facerects%a%[%]")));
        // The literal size pins the encoding itself: a change in how PropertyList stores data
        // would alter both sides of the byte comparison alike. The key "facerects" is four
        // characters longer than "faces", which accounts for 34 bytes here against 30 for the
        // grouping result.
        EXPECT_EQ(BytesOf(resultTemplate).size(), 34u);
    }

    MORV::FaceGroupingPlugin grouping;
    PluginSuite g = SuiteOf(grouping);
    int32_t parameterKind = -1, resultKind = -1;
    const void* parameterTemplate = nullptr;
    const void* resultTemplate = nullptr;
    g.GetFeatureSignatureProc(g.plugin, kGrouping, &parameterKind, &parameterTemplate, &resultKind, &resultTemplate);
    EXPECT_EQ(parameterKind, 3);
    EXPECT_EQ(resultKind, 3);
    EXPECT_EQ(BytesOf(parameterTemplate).size(), 78u);
    // The comparison covers the whole used data, so the key order and the value types have to
    // match the plug-in's template as well as the key names.
    EXPECT_EQ(BytesOf(parameterTemplate),
              BytesOf(MORV::PropertyList("%n%[SkipFrames%iDetectorType%s%]", -1, "dummy")));
    EXPECT_EQ(BytesOf(resultTemplate).size(), 30u);
    EXPECT_EQ(BytesOf(resultTemplate), BytesOf(MORV::PropertyList("faces%a%[%]")));
}

TEST_F(FeaturePluginTest, VexluneTakesTheFirstBGRAFormat)
{
    MORV::VexlunePlugin vexlune;
    PluginSuite v = SuiteOf(vexlune);
    MORV::PropertyList other("VideoFrame_PixelFormat_RGB%iwidth%iheight%i", 1, 10, 20);
    MORV::PropertyList bgra("VideoFrame_PixelFormat_BGRA_4444_8u%iwidth%iheight%i", 1, 640, 480);
    MORV::PropertyList second("VideoFrame_PixelFormat_BGRA_4444_8u%iwidth%iheight%i", 1, 320, 240);
    // Indexes 0 and 1 hold the RGB list and are passed over. Both 2 and 3 are BGRA, and the
    // earlier one wins, so the size becomes 640 x 480 and not 320 x 240.
    EXPECT_EQ(Select(v, {&other, &other, &bgra, &second}), 2);
    EXPECT_EQ(vexlune.GetFrameWidth(), 640);
    EXPECT_EQ(vexlune.GetFrameHeight(), 480);
    // None offered: -1 and the size stays.
    EXPECT_EQ(Select(v, {&other}), -1);
    EXPECT_EQ(Select(v, {}), -1);
    EXPECT_EQ(vexlune.GetFrameWidth(), 640);
    EXPECT_TRUE(Entries().empty());

    // A size of another type reads 0 with the property pointer's message.
    MORV::PropertyList textWidth("VideoFrame_PixelFormat_BGRA_4444_8u%iwidth%sheight%i", 1, "640", 480);
    // The pixel format key alone decides the choice: the list is taken at index 0 although its
    // width is a string. The width then falls to 0 instead of keeping the earlier 640, while the
    // height is still read.
    EXPECT_EQ(Select(v, {&textWidth}), 0);
    EXPECT_EQ(vexlune.GetFrameWidth(), 0);
    EXPECT_EQ(vexlune.GetFrameHeight(), 480);
    std::vector<VexluneHost::HostLogEntry> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].message.find("error: property is not of type SInt32"), std::string::npos);
}

TEST_F(FeaturePluginTest, GroupingReadsTheFrameRateOfItsFormat)
{
    struct Case {
        const char* name;
        int64_t nom;
        int64_t denom;
        double rate;
        // True when the unreadable rate is expected to leave exactly one log entry.
        bool note;
    };
    const Case cases[] = {
        {"30000/1001", 30000, 1001, 30000.0 / 1001.0, false},
        {"denominator 0", 30000, 0, -1.0, true},
        {"negative numerator", -25, 1, -1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty log, so the exact entry counts below belong to that case
        // alone.
        VexluneHost::HostLog::Instance().Clear();
        MORV::FaceGroupingPlugin grouping;
        PluginSuite g = SuiteOf(grouping);
        MORV::PropertyList other = IntList("VideoFrame_PixelFormat_RGB", 1);
        // The frame rate is a container whose first element is a nested list with Nom and Denom as
        // 64-bit values (%j), the shape ReadRational accepts.
        MORV::PropertyList bgra("VideoFrame_PixelFormat_BGRA_4444_8u%iwidth%iheight%iframerate%a%[%n%[Nom%jDenom%j%]%]",
                                1, 720, 576, c.nom, c.denom);
        // A bad rate does not reject the format: index 1 is still answered and the size is stored.
        // Only the rate differs, for example 30000/1001, about 29.97, against -1 for 30000/0.
        EXPECT_EQ(Select(g, {&other, &bgra}), 1);
        EXPECT_EQ(grouping.GetFrameWidth(), 720);
        EXPECT_EQ(grouping.GetFrameHeight(), 576);
        EXPECT_EQ(grouping.GetFrameRate(), c.rate);
        std::vector<VexluneHost::HostLogEntry> entries = Entries();
        if (!c.note) {
            EXPECT_TRUE(entries.empty());
            continue;
        }
        ASSERT_EQ(entries.size(), 1u);
        // The text ends with the source position of the logging call, so moving that call within
        // FaceGrouping.cpp means updating this string. The part about "framerate" is the error
        // text that ReadRational produces.
        EXPECT_EQ(entries[0].message,
                  "MORVBuild: Cannot read: \"framerate\" from property list -> (FaceGrouping.cpp, 174)");
        EXPECT_EQ(entries[0].level, 8u);
        EXPECT_EQ(entries[0].verbosity, 1u);
    }

    // A new object, so no size from the cases above remains. With no BGRA format offered, it
    // reports -1 for both width and rate.
    MORV::FaceGroupingPlugin grouping;
    PluginSuite g = SuiteOf(grouping);
    MORV::PropertyList other = IntList("VideoFrame_PixelFormat_RGB", 1);
    EXPECT_EQ(Select(g, {&other}), -1);
    EXPECT_EQ(grouping.GetFrameWidth(), -1);
    EXPECT_EQ(grouping.GetFrameRate(), -1.0);
}

TEST_F(FeaturePluginTest, RationalNeedsAContainerWithPositiveNomAndDenom)
{
    // "good" and "int" both hold 30 and 1, but the first stores them as %j and the second as %i.
    // The int64_t casts make the arguments fit %j.
    MORV::PropertyList list("flat%iempty%a%[%]good%a%[%n%[Nom%jDenom%j%]%]int%a%[%n%[Nom%iDenom%i%]%]", 1,
                            int64_t(30), int64_t(1), 30, 1);
    struct Case {
        const char* key;
        int32_t answer;
    };
    const Case cases[] = {{"good", 0}, {"flat", 2}, {"empty", 2}, {"int", 2}, {"missing", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // 7/9 is a value no entry in the list holds, so a failed read that wrote to out would
        // show.
        MORV::RationalTime out(7, 9);
        MORV::UTF8String error;
        // Answer 0 means out was set and the error stayed empty. Answer 2 covers a plain integer,
        // an empty container, values of the wrong width and a missing key, and leaves out as it
        // was.
        EXPECT_EQ(MORV::ReadRational(list, c.key, out, error), c.answer);
        if (c.answer == 0) {
            EXPECT_EQ(out, MORV::RationalTime(30, 1));
            EXPECT_STREQ(error.c_str(), "");
        } else {
            EXPECT_EQ(out, MORV::RationalTime(7, 9));
            EXPECT_EQ(std::string(error.c_str()), std::string("Cannot read: \"") + c.key + "\" from property list");
        }
    }
}

TEST_F(FeaturePluginTest, ExtraSlotsAnswerZero)
{
    MORV::VexlunePlugin vexlune;
    MORV::FaceGroupingPlugin grouping;
    // The casts give both pointers one type. Without them the braced list would have two element
    // types and the loop would not compile.
    for (MORV::PluginBase* plugin : {static_cast<MORV::PluginBase*>(&vexlune), static_cast<MORV::PluginBase*>(&grouping)}) {
        PluginSuite s = SuiteOf(*plugin);
        EXPECT_EQ(s.ExtraOperationProc(s.plugin, 3, 4), 0);
        // Starts away from 0, as does count, so the zeros expected below must have been written by
        // the slot.
        intptr_t word = 5;
        int32_t count = 5;
        s.GetExtraFeatureListProc(s.plugin, &word, &count);
        EXPECT_EQ(word, 0);
        EXPECT_EQ(count, 0);
    }
    PluginSuite g = SuiteOf(grouping);
    const char* none = nullptr;
    int marker = 0;
    void* data[1] = {&marker};
    int32_t sizes[1] = {9};
    MORV::RationalTime t(0, 1);
    // The grouping class produces no frame results here, yet it must clear the output slots: the
    // marker pointer becomes null and the size goes from 9 to 0.
    g.ProcessFrameProc(g.plugin, &t, 0, nullptr, &t, 0, 0, data, sizes);
    EXPECT_EQ(data[0], nullptr);
    EXPECT_EQ(sizes[0], 0);
    EXPECT_EQ(g.BeginFrameProcessingProc(g.plugin, &none, 0, nullptr, 0), 0);
}

TEST_F(FeaturePluginTest, RequestsWithoutTheRequiredDataAnswerSix)
{
    VexluneHost::HostMediaStore store;
    VexluneHost::HostMediaData media(store);
    // A media record whose function pointers are all null, which must be treated like no record at
    // all.
    MediaDataSuite noFunctions{};
    struct Case {
        bool grouping;
        const char* id;
        MediaDataSuite* media;
    };
    // kFaces is a frame feature of Vexlune, and through the request slot it gets the same answer 6
    // as an id the class does not list.
    const Case cases[] = {
        {false, kFaceList, media.Suite()}, {false, kFaceList, nullptr}, {false, kFaceList, &noFunctions},
        {false, kFaces, media.Suite()},    {false, "other.id", media.Suite()},
        {true, kGrouping, media.Suite()},  {true, kGrouping, nullptr},  {true, kGrouping, &noFunctions},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        MORV::VexlunePlugin vexlune;
        MORV::FaceGroupingPlugin grouping;
        PluginSuite s = c.grouping ? SuiteOf(grouping) : SuiteOf(vexlune);
        int marker = 0;
        void* result = &marker;
        int32_t size = 9;
        // A refused request must also reset its outputs, so that a caller does not pick up the old
        // pointer or size.
        EXPECT_EQ(s.DoFeatureAlgorithmRequestProc(s.plugin, c.id, c.media, nullptr, 0, &result, &size, nullptr), 6);
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(size, 0);
    }
    EXPECT_TRUE(Entries().empty());

    // Histogram data alone is not enough for grouping.
    const uint8_t item[4] = {1, 2, 3, 4};
    store.AddItem("zelbrin.vantrel.oxv.kwo.scenedetection.hsv_histogram", MORV::RationalTime(0, 25), item, 4);
    MORV::FaceGroupingPlugin grouping;
    PluginSuite g = SuiteOf(grouping);
    void* result = nullptr;
    int32_t size = 0;
    // The grouping class requires the face list and the scene cuts. The histogram is neither, so
    // the answer remains 6.
    EXPECT_EQ(g.DoFeatureAlgorithmRequestProc(g.plugin, kGrouping, media.Suite(), nullptr, 0, &result, &size, nullptr),
              6);
}

TEST_F(FeaturePluginTest, GroupingRequestUnderAnotherIdLogsTheFailedAssertion)
{
    MORV::FaceGroupingPlugin grouping;
    PluginSuite g = SuiteOf(grouping);
    void* result = nullptr;
    int32_t size = 0;
    // The null media record would give 6 by itself, so the log entry is what shows that the id was
    // checked.
    EXPECT_EQ(g.DoFeatureAlgorithmRequestProc(g.plugin, kFaces, nullptr, nullptr, 0, &result, &size, nullptr), 6);
    std::vector<VexluneHost::HostLogEntry> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    // The message quotes the asserted expression and its position, so renaming its variables or
    // moving it in FaceGrouping.cpp changes this text.
    EXPECT_EQ(entries[0].message, "MORVBuild: ASSERT FAILED: 0 == strcmp(sMorvZuUidFaceGrouping, inFeatureUid) -> "
                                  "(FaceGrouping.cpp, 655)");
    EXPECT_EQ(entries[0].level, 2u);
}

TEST_F(FeaturePluginTest, FacesIdWithoutABufferGetsTheDefaultsAndADetector)
{
    // A host that names the faces feature but hands no parameter buffer: the empty list means
    // the defaults, so the frames are searched instead of failing each one.
    // The default model, where the plug-in looks for it (beside this program) for the test.
    const std::filesystem::path model =
        std::filesystem::path(GetPluginResourceFolder(kFaces).c_str()) / "Detector1.bin";
    // Remembers whether the test copied the model itself, so that the clean-up leaves a file that
    // was already there.
    const bool placed = !std::filesystem::exists(model);
    if (placed)
        std::filesystem::copy_file(std::filesystem::path(VEXLUNE_MODULE_DIR) / "Detector1.bin", model);
    {
        // The inner block ends the plug-in's life before the model file is removed. The checks in
        // it are non-fatal, so a failing one still reaches the clean-up.
        MORV::VexlunePlugin vexlune;
        PluginSuite v = SuiteOf(vexlune);
        const char* ids[1] = {kFaces};
        EXPECT_EQ(v.BeginFrameProcessingProc(v.plugin, ids, 1, nullptr, 0), 0);
        EXPECT_TRUE(vexlune.GetFrameDetector());
        EXPECT_EQ(vexlune.GetSkipFrames(), 20);
    }
    if (placed)
        std::filesystem::remove(model);
}
