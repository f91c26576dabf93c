// The module's face towards its host: the plain records that cross the
// boundary and the nine exported functions. The host stand-in, the tests and
// the module include this one header; the records themselves are defined
// once, in the public C header hosts include (include/vexlune/VexluneHost.h).
//
// Records that travel packed on 4-byte boundaries (MORV::LogEntry,
// DataCacheSuite) and the records the foundation's classes carry
// (PropertyListSuite, LogProcessorSuite) come from the foundation's headers
// included below; the public header holds their C form for hosts, and a test
// checks that both forms have the same layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MORVFoundation/private/DataCache.h"      // DataCacheSuite
#include "MORVFoundation/private/Debug.h"          // MORV::LogEntry, LogProcessorSuite
#include "MORVFoundation/public/PropertyList.h"    // PropertyListSuite
#include "MORVFoundation/public/RationalTime.h"

#define VEXLUNE_HOST_FOUNDATION_RECORDS_DEFINED 1
#define VEXLUNE_HOST_TIME MORV::RationalTime
#include "include/vexlune/VexluneHost.h"


static_assert(sizeof(void*) == 8, "the records are laid out for 8-byte pointers");
static_assert(sizeof(HostProgressSuite) == 5 * 8, "HostProgressSuite: five words");
static_assert(offsetof(HostProgressSuite, Poll) == 1 * 8, "Poll is word 1");
static_assert(offsetof(HostProgressSuite, Begin) == 2 * 8, "Begin is word 2");
static_assert(offsetof(HostProgressSuite, End) == 4 * 8, "End is word 4");
static_assert(sizeof(MediaDataSuite) == 15 * 8, "MediaDataSuite: fifteen words");
static_assert(offsetof(MediaDataSuite, ReadItem) == 2 * 8, "ReadItem is word 2");
static_assert(offsetof(MediaDataSuite, Seek) == 6 * 8, "Seek is word 6");
static_assert(offsetof(MediaDataSuite, GetItemDuration) == 8 * 8, "GetItemDuration is word 8");
static_assert(offsetof(MediaDataSuite, OpenData) == 11 * 8, "OpenData is word 11");
static_assert(offsetof(MediaDataSuite, GetFirstPosition) == 12 * 8, "GetFirstPosition is word 12");
static_assert(offsetof(MediaDataSuite, GetNextPosition) == 13 * 8, "GetNextPosition is word 13");
static_assert(offsetof(MediaDataSuite, HasData) == 14 * 8, "HasData is word 14");
static_assert(sizeof(PluginHostSuite) == 6 * 8, "PluginHostSuite: six words");
static_assert(offsetof(PluginHostSuite, GetFeatureResult) == 1 * 8, "GetFeatureResult is word 1");
static_assert(offsetof(PluginHostSuite, GetFeatureParameters) == 3 * 8, "GetFeatureParameters is word 3");
static_assert(offsetof(PluginHostSuite, GetProgressStatusSuite) == 5 * 8, "GetProgressStatusSuite is word 5");
static_assert(sizeof(PluginSuite) == 11 * 8, "PluginSuite: eleven words");
static_assert(offsetof(PluginSuite, GetProvidedFeaturesProc) == 1 * 8, "word 1");
static_assert(offsetof(PluginSuite, BeginFrameProcessingProc) == 3 * 8, "word 3");
static_assert(offsetof(PluginSuite, ProcessFrameProc) == 7 * 8, "word 7");
static_assert(offsetof(PluginSuite, DoFeatureAlgorithmRequestProc) == 9 * 8, "word 9");
static_assert(offsetof(PluginSuite, ExtraOperationProc) == 10 * 8, "word 10");

// The records defined by the foundation, as the host sees them.
static_assert(sizeof(MORV::LogEntry) == 1052, "LogEntry: 1052 bytes packed on 4");
static_assert(offsetof(MORV::LogEntry, mThreadID) == 1036 && offsetof(MORV::LogEntry, mStamp) == 1044,
              "LogEntry: the 64-bit fields stand on 4-byte boundaries");
static_assert(sizeof(DataCacheSuite) == 52, "DataCacheSuite: 52 bytes packed on 4");
static_assert(offsetof(DataCacheSuite, set) == 44, "DataCacheSuite: set callback at 44");
static_assert(sizeof(PropertyListSuite) == 4 * 8, "PropertyListSuite: four words");
static_assert(offsetof(PropertyListSuite, SetData) == 3 * 8, "PropertyListSuite: SetData is word 3");
static_assert(sizeof(LogProcessorSuite) == 2 * 8, "LogProcessorSuite: two words");
static_assert(offsetof(LogProcessorSuite, process) == 8, "LogProcessorSuite: process is word 1");
static_assert(sizeof(MORV::RationalTime) == 16, "RationalTime: value and scale");
