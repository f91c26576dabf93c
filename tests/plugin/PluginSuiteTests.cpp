/*
 * Tests the C function table through which the host drives a plug-in object. SuiteOf fills a table
 * for a RecordingPlugin, and the tests call its functions as a host would, then compare what the
 * plug-in recorded. They cover what must hold at this boundary: exceptions turn into answers and
 * log entries, null objects and pointers are tolerated, and host buffers arrive as property lists
 * in the right order. The table keeps a pointer to the plug-in, so the plug-in has to live as long
 * as the table is used.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "MORVFoundation/public/PropertyList.h"
#include "MORVPlugin/api/source/PluginBase.h"
#include "MORVPlugin/api/source/PluginHost.h"
#include "TestPlugins.h"

namespace {

// The suite is zeroed first, so a word that WPluginGetSuite_1 did not fill would read as null.
PluginSuite SuiteOf(MORV::PluginBase& plugin)
{
    PluginSuite suite{};
    WPluginGetSuite_1(0, &plugin, &suite);
    return suite;
}

// Calls one suite function on the plug-in and answers its result (0 for the
// functions without one).
enum class Call { Begin, Select, ProcessFrame, Signature, Request, Extra, Provided, Required, End, ExtraList };

// The arguments are small but valid, so a failure comes from the plug-in or from a null object and
// not from the input. For functions without a result the 0 only shows that the call returned.
int32_t Invoke(const PluginSuite& suite, Call call)
{
    // The suite in buffers refers to this local list, which stays alive until the call has
    // returned.
    MORV::PropertyList list = IntList("a", 1);
    PropertyListSuite* buffers[1] = {list.GetSuite()};
    const char* ids[1] = {"id"};
    switch (call) {
    case Call::Begin:
        return suite.BeginFrameProcessingProc(suite.plugin, ids, 1, buffers, 1);
    case Call::Select:
        return suite.SelectFrameFormatProc(suite.plugin, buffers, 1);
    case Call::ProcessFrame: {
        MORV::RationalTime t(1, 25);
        const void* frame[1] = {nullptr};
        void* data[1] = {nullptr};
        int32_t sizes[1] = {0};
        suite.ProcessFrameProc(suite.plugin, &t, 0, frame, &t, 0, 0, data, sizes);
        return 0;
    }
    case Call::Signature: {
        int32_t pk = 0, rk = 0;
        const void* pt = nullptr;
        const void* rt = nullptr;
        suite.GetFeatureSignatureProc(suite.plugin, "id", &pk, &pt, &rk, &rt);
        return 0;
    }
    case Call::Request: {
        void* out = nullptr;
        int32_t size = 0;
        // The host record and the request parameters are left null here, which the call has to
        // accept.
        return suite.DoFeatureAlgorithmRequestProc(suite.plugin, "id", nullptr, nullptr, 0, &out, &size, nullptr);
    }
    case Call::Extra:
        return suite.ExtraOperationProc(suite.plugin, 1, 2);
    case Call::Provided:
    case Call::Required: {
        const char** a = nullptr;
        const char** c = nullptr;
        int32_t b = 0, d = 0;
        (call == Call::Provided ? suite.GetProvidedFeaturesProc : suite.GetRequiredFeaturesProc)(suite.plugin, &a, &b,
                                                                                                  &c, &d);
        return 0;
    }
    case Call::End:
        suite.EndFrameProcessingProc(suite.plugin);
        return 0;
    case Call::ExtraList: {
        intptr_t word = 0;
        int32_t n = 0;
        suite.GetExtraFeatureListProc(suite.plugin, &word, &n);
        return 0;
    }
    }
    // Reached only for a value outside the enumeration; no test expects -100, so it would stand
    // out.
    return -100;
}

// One way for a plug-in slot to fail, with what the host should see of it.
struct ExceptionCase {
    const char* name;
    Call call;
    SlotEnd end;
    int32_t answer;          // the suite function's answer after the exception
    const char* message;     // the one entry expected, or null for none
};

// The functions differ in how finely they report. Begin and frame log the text of a runtime error
// and one general message for the rest, request has a third message for foreign exceptions, and
// signature uses the general one throughout. Select, extra, provided, required, end and extra list
// log nothing. The messages end with a source position, so moving the logging statements in
// PluginBase.cpp changes this table.
const ExceptionCase kExceptionCases[] = {
    {"begin runtime", Call::Begin, SlotEnd::RuntimeError, 11, "MORVBuild: slot failed: runtime error -> (PluginBase.cpp, 141)"},
    {"begin std", Call::Begin, SlotEnd::StdException, 11, "MORVBuild: Exception caught in plugin... -> (PluginBase.cpp, 146)"},
    {"begin foreign", Call::Begin, SlotEnd::Foreign, 11, "MORVBuild: Exception caught in plugin... -> (PluginBase.cpp, 146)"},
    {"select runtime", Call::Select, SlotEnd::RuntimeError, -1, nullptr},
    {"select foreign", Call::Select, SlotEnd::Foreign, -1, nullptr},
    {"frame runtime", Call::ProcessFrame, SlotEnd::RuntimeError, 0, "MORVBuild: slot failed: runtime error -> (PluginBase.cpp, 226)"},
    {"frame std", Call::ProcessFrame, SlotEnd::StdException, 0, "MORVBuild: Exception caught in plugin... -> (PluginBase.cpp, 230)"},
    {"frame foreign", Call::ProcessFrame, SlotEnd::Foreign, 0, "MORVBuild: Exception caught in plugin... -> (PluginBase.cpp, 230)"},
    {"signature runtime", Call::Signature, SlotEnd::RuntimeError, 0, "MORVBuild: Exception caught in plugin... -> (PluginBase.cpp, 251)"},
    {"signature foreign", Call::Signature, SlotEnd::Foreign, 0, "MORVBuild: Exception caught in plugin... -> (PluginBase.cpp, 251)"},
    {"request runtime", Call::Request, SlotEnd::RuntimeError, 11, "MORVBuild: slot failed: runtime error -> (PluginBase.cpp, 277)"},
    {"request std", Call::Request, SlotEnd::StdException, 11, "MORVBuild: Exception caught in plugin... -> (PluginBase.cpp, 282)"},
    {"request foreign", Call::Request, SlotEnd::Foreign, 11,
     "MORVBuild: Exception that does not derive from std::exception caught in plugin... -> (PluginBase.cpp, 287)"},
    {"extra runtime", Call::Extra, SlotEnd::RuntimeError, 11, nullptr},
    {"extra foreign", Call::Extra, SlotEnd::Foreign, 11, nullptr},
    {"provided", Call::Provided, SlotEnd::RuntimeError, 0, nullptr},
    {"required", Call::Required, SlotEnd::Foreign, 0, nullptr},
    {"end", Call::End, SlotEnd::StdException, 0, nullptr},
    {"extra list", Call::ExtraList, SlotEnd::RuntimeError, 0, nullptr},
};

} // namespace

class PluginSuiteTest : public LogCapture {};

TEST_F(PluginSuiteTest, GetSuiteFillsElevenWords)
{
    RecordingPlugin plugin;
    PluginSuite suite = SuiteOf(plugin);
    EXPECT_EQ(suite.plugin, &plugin);
    // The plug-in pointer and the ten functions that Invoke can call make eleven words. Copying
    // them into an array lets the loop check them by position. The loop starts at 1, and the
    // plug-in pointer is compared by name above.
    void* words[11];
    std::memcpy(words, &suite, sizeof(words));
    for (int i = 1; i < 11; ++i)
        EXPECT_NE(words[i], nullptr) << "word " << i;
    // Not being null would not show that the right function sits in a slot, so two of them are
    // also compared with the module's functions by address.
    EXPECT_EQ(reinterpret_cast<void*>(suite.ExtraOperationProc), reinterpret_cast<void*>(&ExtraOperationProc));
    EXPECT_EQ(reinterpret_cast<void*>(suite.BeginFrameProcessingProc),
              reinterpret_cast<void*>(&BeginFrameProcessingProc));

    // A null out record is left alone.
    WPluginGetSuite_1(0, &plugin, nullptr);
}

TEST_F(PluginSuiteTest, ExceptionsBecomeAnswersAndLogEntries)
{
    for (const ExceptionCase& c : kExceptionCases) {
        SCOPED_TRACE(c.name);
        VexluneHost::HostLog::Instance().Clear();
        // A fresh plug-in for each case keeps recorded values and the chosen exception from
        // carrying over.
        RecordingPlugin plugin;
        plugin.end = c.end;
        // 5 occurs nowhere among the expected answers 11, -1 and 0, so a plug-in result that
        // slipped through would be noticed.
        plugin.answer = 5;
        EXPECT_EQ(Invoke(SuiteOf(plugin), c.call), c.answer);
        std::vector<VexluneHost::HostLogEntry> entries = Entries();
        if (c.message == nullptr) {
            EXPECT_TRUE(entries.empty());
            continue;
        }
        // Stops the test before entries[0] is read from an empty vector.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, c.message);
        EXPECT_EQ(entries[0].level, 2u);
        EXPECT_EQ(entries[0].verbosity, 4u);
    }
}

TEST_F(PluginSuiteTest, AnswersOfTheSlotsPassThrough)
{
    RecordingPlugin plugin;
    plugin.answer = 5;
    PluginSuite suite = SuiteOf(plugin);
    EXPECT_EQ(Invoke(suite, Call::Begin), 5);
    EXPECT_EQ(Invoke(suite, Call::Request), 5);
    EXPECT_EQ(Invoke(suite, Call::Extra), 5);
    // Invoke passes 1 and 2 to the extra operation; finding them in this order shows that the
    // arguments are not swapped.
    EXPECT_EQ(plugin.words[0], 1);
    EXPECT_EQ(plugin.words[1], 2);
    EXPECT_TRUE(Entries().empty());
}

// Without an object the answers equal those after an exception: 11 for begin, request and extra,
// -1 for select. The remaining functions have no result, so the loop only checks that they return.
TEST_F(PluginSuiteTest, NullObjectAnswersTheFailureOfEachCall)
{
    PluginSuite suite{};
    WPluginGetSuite_1(0, nullptr, &suite);
    EXPECT_EQ(Invoke(suite, Call::Begin), 11);
    EXPECT_EQ(Invoke(suite, Call::Select), -1);
    EXPECT_EQ(Invoke(suite, Call::Request), 11);
    EXPECT_EQ(Invoke(suite, Call::Extra), 11);
    for (Call call : {Call::ProcessFrame, Call::Signature, Call::Provided, Call::Required, Call::End, Call::ExtraList})
        EXPECT_EQ(Invoke(suite, call), 0);
}

TEST_F(PluginSuiteTest, NullOutPointersAreNotFollowed)
{
    RecordingPlugin plugin;
    PluginSuite suite = SuiteOf(plugin);
    suite.GetProvidedFeaturesProc(suite.plugin, nullptr, nullptr, nullptr, nullptr);
    suite.GetExtraFeatureListProc(suite.plugin, nullptr, nullptr);
    suite.GetFeatureSignatureProc(suite.plugin, nullptr, nullptr, nullptr, nullptr, nullptr);
    // A null id reaches the plug-in as the empty string, so plug-in code can compare ids without a
    // null check.
    EXPECT_EQ(plugin.ids.back(), "");
    plugin.answer = 0;
    EXPECT_EQ(suite.DoFeatureAlgorithmRequestProc(suite.plugin, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(plugin.ids.back(), "");
    // Null times arrive as invalid RationalTime values, not as pointers the plug-in would have to
    // test.
    suite.ProcessFrameProc(suite.plugin, nullptr, 0, nullptr, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_TRUE(plugin.firstTime.IsInvalid());
    EXPECT_TRUE(plugin.secondTime.IsInvalid());
}

TEST_F(PluginSuiteTest, ProcessFrameGetsCopiesOfTheTimesAndTheWords)
{
    RecordingPlugin plugin;
    PluginSuite suite = SuiteOf(plugin);
    MORV::RationalTime t1(1001, 30000);
    MORV::RationalTime t2(7, 9);
    int pixels = 0;
    const void* frame[1] = {&pixels};
    void* data[1] = {nullptr};
    int32_t sizes[1] = {0};
    // 11, 55 and 66 are distinct, as are the two times, so arguments passed on in the wrong order
    // would show up below.
    suite.ProcessFrameProc(suite.plugin, &t1, 11, frame, &t2, 55, 66, data, sizes);
    EXPECT_EQ(plugin.firstTime, t1);
    EXPECT_EQ(plugin.secondTime, t2);
    EXPECT_EQ(plugin.words[0], 11);
    EXPECT_EQ(plugin.words[1], 55);
    EXPECT_EQ(plugin.words[2], 66);
    EXPECT_EQ(plugin.parameterBytes, &pixels);
    // The plug-in wrote its result into the arrays given by the caller, so they are passed on
    // without a copy.
    EXPECT_EQ(data[0], &plugin.answer);
    EXPECT_EQ(sizes[0], 4);
}

TEST_F(PluginSuiteTest, BuffersBecomeViewsOrEmptyLists)
{
    MORV::PropertyList full("x%iy%s", 3, "text");
    MORV::PropertyList empty;
    // A suite that exists but has null functions must not be called; it counts as a buffer without
    // data.
    PropertyListSuite noFunctions{};
    // An unusable buffer still takes its place in the result. Dropping it would shift the later
    // lists against the ids they belong to.
    PropertyListSuite* buffers[4] = {full.GetSuite(), nullptr, empty.GetSuite(), &noFunctions};
    std::vector<std::unique_ptr<MORV::PropertyList>> lists = MORV::MakePropertyLists(buffers, 4);
    ASSERT_EQ(lists.size(), 4u);
    // A view of the host's bytes, not a copy.
    EXPECT_EQ(lists[0]->GetData(), full.GetData());
    EXPECT_EQ(lists[0]->GetDataUsed(), full.GetDataUsed());
    // The view does not own its bytes, so the host's list must outlive it.
    EXPECT_FALSE(lists[0]->OwnsData());
    EXPECT_EQ(lists[0]->GetCount(), 2);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(lists[i]->GetDataUsed(), 0) << i;
        EXPECT_EQ(lists[i]->GetCount(), 0) << i;
    }
    // A null array or a negative count gives no lists at all, not a row of empty ones.
    EXPECT_TRUE(MORV::MakePropertyLists(nullptr, 3).empty());
    EXPECT_TRUE(MORV::MakePropertyLists(buffers, -1).empty());
}

// The number of ids decides how many lists the plug-in gets. With 3 ids and 2 buffers the third id
// gets an empty list; with 1 id and 3 buffers the two surplus buffers are ignored. Null ids or a
// negative id count leave nothing to hand over, while a null buffer array or a count of 0 or -1
// gives each id an empty list.
TEST_F(PluginSuiteTest, BeginFrameProcessingGivesEveryIdAListEmptyWhereNoBufferCame)
{
    MORV::PropertyList a = IntList("a", 1);
    MORV::PropertyList b = IntList("b", 2);
    MORV::PropertyList c = IntList("c", 3);
    const MORV::PropertyList* given[3] = {&a, &b, &c};
    PropertyListSuite* buffers[3] = {a.GetSuite(), b.GetSuite(), c.GetSuite()};
    const char* ids[3] = {"one", nullptr, "three"};
    struct Case {
        const char** ids;
        int32_t idCount;
        PropertyListSuite** buffers;
        int32_t bufferCount;
        int32_t seen;     // ids handed to the plug-in
        int32_t withData; // of them, with the host's buffer
    };
    const Case cases[] = {
        {ids, 3, buffers, 2, 3, 2}, {ids, 1, buffers, 3, 1, 1},  {ids, 3, buffers, 3, 3, 3},
        {nullptr, 3, buffers, 3, 0, 0}, {ids, 3, nullptr, 3, 3, 0}, {ids, -2, buffers, 3, 0, 0},
        {ids, 3, buffers, 0, 3, 0}, {ids, 2, buffers, -1, 2, 0},
    };
    // Inside the loop c is the case and hides the property list c, which is reached through given.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.idCount << " ids, " << c.bufferCount << " buffers");
        RecordingPlugin plugin;
        PluginSuite suite = SuiteOf(plugin);
        EXPECT_EQ(suite.BeginFrameProcessingProc(suite.plugin, c.ids, c.idCount, c.buffers, c.bufferCount), 0);
        EXPECT_EQ(plugin.count, c.seen);
        // With no ids at all the plug-in gets a null list array, not a pointer to zero lists.
        EXPECT_EQ(plugin.paramsWasNull, c.seen == 0);
        // The sizes are asserted because the loop below indexes both vectors up to c.seen.
        ASSERT_EQ(plugin.ids.size(), static_cast<size_t>(c.seen));
        ASSERT_EQ(plugin.listData.size(), static_cast<size_t>(c.seen));
        if (c.seen >= 2) {
            EXPECT_EQ(plugin.ids[1], ""); // a null id reads as the empty id
        }
        for (int32_t i = 0; i < c.seen; ++i) {
            // The first withData lists must point at the host's own bytes, so an equal copy would
            // fail here.
            if (i < c.withData)
                EXPECT_EQ(plugin.listData[i], given[i]->GetData()) << i;
            else
                EXPECT_EQ(plugin.listSizes[i], 0) << i; // an empty list: the defaults
        }
    }
}

TEST_F(PluginSuiteTest, SelectFrameFormatHandsOverEveryListInOrder)
{
    MORV::PropertyList first = IntList("width", 1);
    MORV::PropertyList second = IntList("height", 2);
    MORV::PropertyList third = IntList("accept", 3);
    PropertyListSuite* buffers[3] = {first.GetSuite(), second.GetSuite(), third.GetSuite()};
    RecordingPlugin plugin;
    PluginSuite suite = SuiteOf(plugin);
    // The list with "accept" is the third, at index 2, and 2 is the answer expected. With only the
    // first two buffers, or a null array, the answer is -1.
    EXPECT_EQ(suite.SelectFrameFormatProc(suite.plugin, buffers, 3), 2);
    EXPECT_EQ(plugin.count, 3);
    EXPECT_EQ(plugin.listData[2], third.GetData());
    EXPECT_EQ(suite.SelectFrameFormatProc(suite.plugin, buffers, 2), -1);
    EXPECT_EQ(suite.SelectFrameFormatProc(suite.plugin, nullptr, 3), -1);
}

// Parameters count only when there are both bytes and a positive size. A null pointer with size 8,
// or real bytes with size -3 or 0, reaches the plug-in as null and 0, so it cannot see a size
// without bytes behind it.
TEST_F(PluginSuiteTest, RequestParametersWithoutBytesOrSizeReadAsNone)
{
    RecordingPlugin plugin;
    PluginSuite suite = SuiteOf(plugin);
    int bytes = 0;
    void* out = nullptr;
    int32_t size = 0;
    struct Case {
        const void* bytes;
        int32_t size;
        const void* seenBytes;
        int32_t seenSize;
    };
    const Case cases[] = {{&bytes, 4, &bytes, 4}, {nullptr, 8, nullptr, 0}, {&bytes, -3, nullptr, 0}, {&bytes, 0, nullptr, 0}};
    for (const Case& c : cases) {
        suite.DoFeatureAlgorithmRequestProc(suite.plugin, "id", nullptr, c.bytes, c.size, &out, &size, nullptr);
        EXPECT_EQ(plugin.parameterBytes, c.seenBytes);
        EXPECT_EQ(plugin.parameterSize, c.seenSize);
    }
    // The last case had no parameters, and the result pointer and size still come back through the
    // out arguments.
    EXPECT_EQ(out, &plugin.answer);
    EXPECT_EQ(size, 4);
    // The request gets a host wrapper also when the host gave no record; its
    // calls then fail instead of following a null pointer.
    ASSERT_NE(plugin.host, nullptr);
}
