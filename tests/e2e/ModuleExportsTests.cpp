// The nine exports and the suites of the module's plug-in objects, through
// dlopen.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MORVFoundation/public/PropertyList.h"
#include "ModuleFixture.h"
#include "host/source/HostMediaData.h"
#include "host/source/HostMediaStore.h"
#include "host/source/HostPlugin.h"
#include "host/source/HostServices.h"

namespace {

const char kFaces[] = "zelbrin.vantrel.morv.kwo.vexlune.faces";
const char kFaceList[] = "zelbrin.vantrel.morv.pim.vexlune.facelist";
const char kLite[] = "zelbrin.vantrel.morv.zu.vexlune.lite";
const char kGrouping[] = "zelbrin.vantrel.morv.pim.vexlune.facegrouping";

// Takes just the used part of the list's buffer, so that two lists can be compared byte by byte.
std::vector<uint8_t> Bytes(const MORV::PropertyList& list)
{
    return VexluneHost::ListBytes(list.GetData(), list.GetDataUsed());
}

} // namespace

TEST(ModuleExports, SDKVersionIsOne)
{
    EXPECT_EQ(e2e::Exports().SDKVersion(), 1);
}

TEST(ModuleExports, FlagsPerFeatureId)
{
    struct Row {
        const char* id;
        int32_t answer;
        uint32_t flags;
    };
    // The last two rows are near misses, one id short of its final letter and one partly in
    // capitals, so ids must match in full and in case.
    const Row rows[] = {
        {kFaces, 0, 0x100}, {kFaceList, 0, 0x100}, {kLite, 0, 0x10000}, {kGrouping, 0, 0},
        {"zelbrin.vantrel.morv.pim.vexlune.facegroupin", 3, 0}, {"ZELBRIN.vantrel.morv.zu.vexlune.lite", 3, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        // The preset value shows that the call writes the flags every time, including the 0 for an
        // unknown id.
        uint32_t flags = 0xDEADBEEF;
        EXPECT_EQ(e2e::Exports().FactoryGetInfo(row.id, &flags), row.answer);
        EXPECT_EQ(flags, row.flags);
    }
}

TEST(ModuleExports, CreateAndDestroyPerFeatureId)
{
    for (const char* id : {kFaces, kFaceList, kLite, kGrouping}) {
        SCOPED_TRACE(id);
        void* object = nullptr;
        ASSERT_EQ(e2e::Exports().FactoryCreate(id, &object), 0);
        ASSERT_NE(object, nullptr);
        e2e::Exports().FactoryDestroy(object);
    }
    int marker = 0;
    // The pointer is preset to a marker: for an unknown id FactoryCreate answers 3 and leaves the
    // output alone, whereas FactoryGetInfo sets its flags to 0.
    void* object = &marker;
    EXPECT_EQ(e2e::Exports().FactoryCreate("no.such.feature", &object), 3);
    EXPECT_EQ(object, &marker);
    // Destroying a null object must be accepted.
    e2e::Exports().FactoryDestroy(nullptr);
}

TEST(ModuleExports, SuiteHoldsTheObjectAndTenFunctions)
{
    for (const char* id : {kFaces, kGrouping}) {
        SCOPED_TRACE(id);
        VexluneHost::HostPlugin plugin(e2e::Exports(), id);
        ASSERT_TRUE(plugin.IsValid());
        // The suite is read as eleven pointer-sized words: the object first, then ten functions.
        // The static_assert stops the build if a member is added or removed, so the count and the
        // loop bound get updated with it.
        void* words[11];
        static_assert(sizeof(words) == sizeof(PluginSuite), "eleven words");
        // Copying the bytes allows function pointers to be looked at as plain words without a cast
        // between pointer kinds.
        std::memcpy(words, &plugin.Suite(), sizeof(words));
        EXPECT_EQ(words[0], plugin.Object());
        for (int i = 1; i < 11; ++i)
            EXPECT_NE(words[i], nullptr) << "word " << i;
        EXPECT_EQ(plugin.Suite().ExtraOperationProc(plugin.Object(), 0, 0), 0);
    }
}

TEST(ModuleExports, FeatureListsThroughTheSuite)
{
    // The three features answer as one group: whichever object is asked, it lists faces as the
    // frame feature and the other two as request features, and requires nothing.
    for (const char* id : {kFaces, kFaceList, kLite}) {
        VexluneHost::HostPlugin plugin(e2e::Exports(), id);
        VexluneHost::FeatureLists provided = plugin.ProvidedFeatures();
        EXPECT_EQ(provided.frameIds, std::vector<std::string>{kFaces});
        EXPECT_EQ(provided.requestIds, (std::vector<std::string>{kFaceList, kLite}));
        VexluneHost::FeatureLists required = plugin.RequiredFeatures();
        EXPECT_TRUE(required.frameIds.empty());
        EXPECT_TRUE(required.requestIds.empty());
    }
    // Grouping stands apart: it provides only itself, as a request feature, and requires the face
    // list and the scene cuts in that order.
    VexluneHost::HostPlugin grouping(e2e::Exports(), kGrouping);
    EXPECT_TRUE(grouping.ProvidedFeatures().frameIds.empty());
    EXPECT_EQ(grouping.ProvidedFeatures().requestIds, std::vector<std::string>{kGrouping});
    EXPECT_EQ(grouping.RequiredFeatures().requestIds,
              (std::vector<std::string>{kFaceList, "zelbrin.vantrel.oxv.pim.scenedetection.scenecuts"}));
}

TEST(ModuleExports, SignaturesHandOutTheModulesTemplates)
{
    VexluneHost::HostPlugin faces(e2e::Exports(), kFaces);
    VexluneHost::HostPlugin lite(e2e::Exports(), kLite);
    // The object and the id asked for differ between the two calls, so equal pointers below show
    // sharing across both.
    VexluneHost::FeatureSignature a = faces.Signature(kFaces);
    VexluneHost::FeatureSignature b = lite.Signature(kFaceList);
    EXPECT_EQ(a.parameterKind, 0);
    EXPECT_EQ(a.resultKind, 3);
    // One module-wide template for every object and id.
    EXPECT_EQ(a.resultTemplate, b.resultTemplate);
    // Compares contents after the pointer check, since a shared template could still be the wrong
    // one.
    EXPECT_EQ(VexluneHost::TemplateBytes(a.resultTemplate), Bytes(MORV::PropertyList("facerects%a%[%]")));

    VexluneHost::HostPlugin grouping(e2e::Exports(), kGrouping);
    VexluneHost::FeatureSignature g = grouping.Signature(kGrouping);
    EXPECT_EQ(g.parameterKind, 3);
    EXPECT_EQ(g.resultKind, 3);
    EXPECT_EQ(VexluneHost::TemplateBytes(g.parameterTemplate),
              Bytes(MORV::PropertyList("%n%[SkipFrames%iDetectorType%s%]", -1, "dummy")));
    EXPECT_EQ(VexluneHost::TemplateBytes(g.resultTemplate), Bytes(MORV::PropertyList("faces%a%[%]")));
}

TEST(ModuleExports, FrameFormatIsChosenFromTheOfferedLists)
{
    MORV::PropertyList rgb("VideoFrame_PixelFormat_RGB_888%iwidth%i", 1, 64);
    MORV::PropertyList yuv("VideoFrame_PixelFormat_YUV%iwidth%i", 1, 64);
    MORV::PropertyList bgra("VideoFrame_PixelFormat_BGRA_4444_8u%iwidth%iheight%i", 1, 64, 48);
    for (const char* id : {kFaces, kGrouping}) {
        SCOPED_TRACE(id);
        VexluneHost::HostPlugin plugin(e2e::Exports(), id);
        // The answer is the zero-based position in the offered list: BGRA comes third, so 2.
        // Without a BGRA entry, or with an empty list, it is -1.
        EXPECT_EQ(plugin.SelectFrameFormat({&rgb, &yuv, &bgra}), 2);
        EXPECT_EQ(plugin.SelectFrameFormat({&rgb, &yuv}), -1);
        EXPECT_EQ(plugin.SelectFrameFormat({}), -1);
    }
}

TEST(ModuleExports, RequestsWithoutStoredDataAnswerSix)
{
    VexluneHost::HostMediaStore store;
    VexluneHost::HostMediaData media(store);
    VexluneHost::HostServices services(store, nullptr);
    struct Row {
        const char* object;
        const char* request;
    };
    // Each object is asked for its own id, including faces, which it provides as a frame feature
    // and not as a request.
    const Row rows[] = {{kFaceList, kFaceList}, {kFaces, kFaces}, {kGrouping, kGrouping}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.request);
        VexluneHost::HostPlugin plugin(e2e::Exports(), row.object);
        VexluneHost::RequestResult result = plugin.Request(row.request, media.Suite(), nullptr, services.Suite());
        EXPECT_EQ(result.answer, 6);
        EXPECT_EQ(result.bytes, nullptr);
        EXPECT_EQ(result.size, 0);
    }
    // The media data is shared by all three requests, so this one count shows that none of them
    // read an item.
    EXPECT_EQ(media.ReadCount(), 0);
}

TEST(ModuleExports, LogEntriesReachTheHostWhileTheGetterIsSet)
{
    // A frame size of the wrong type is logged by the module.
    MORV::PropertyList badWidth("VideoFrame_PixelFormat_BGRA_4444_8u%iwidth%sheight%i", 1, "wide", 48);
    VexluneHost::HostPlugin plugin(e2e::Exports(), kFaces);

    // Without a getter the module has no way to the host's log. The call still answers 0, so a
    // missing log does not change the result.
    e2e::Exports().SetGetLogProcessorSuiteCallback(nullptr);
    e2e::ClearLog();
    EXPECT_EQ(plugin.SelectFrameFormat({&badWidth}), 0);
    EXPECT_TRUE(e2e::LogEntries().empty());

    // The same call is repeated with the getter back in place, so the getter is the one difference
    // between the halves. It also leaves the getter set when the test ends.
    e2e::Exports().SetGetLogProcessorSuiteCallback(&VexluneHost::HostLog::Getter);
    EXPECT_EQ(plugin.SelectFrameFormat({&badWidth}), 0);
    std::vector<VexluneHost::HostLogEntry> entries = e2e::LogEntries();
    // Exactly one entry: had the message from the first half been held back and delivered later,
    // there would be two.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message.rfind("MORVFoundation: error: property is not of type SInt32", 0), 0u)
        << entries[0].message;
    EXPECT_EQ(entries[0].level, 2u);
    EXPECT_EQ(entries[0].verbosity, 4u);
    EXPECT_NE(entries[0].threadId, 0u);
    e2e::ClearLog();
}

TEST(ModuleExports, GroupingProcessesNoFrames)
{
    VexluneHost::HostPlugin grouping(e2e::Exports(), kGrouping);
    int marker = 0;
    // The result is preset with a non-null address and size 9, so the null and 0 below must have
    // been written by the call. The faces feature, by contrast, leaves a preset result alone when
    // its detection fails.
    VexluneHost::FrameResult preset;
    preset.data = &marker;
    preset.size = 9;
    VexluneHost::FrameResult result = grouping.ProcessFrame(MORV::RationalTime(1, 25), nullptr, preset);
    EXPECT_EQ(result.data, nullptr);
    EXPECT_EQ(result.size, 0);
}
