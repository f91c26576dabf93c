/* The records of the public header as a C compiler lays them out, for the
 * test that compares them with the module's own. */
#include <stddef.h>

#include "vexlune/VexluneHost.h"

/* Sizes and field offsets of the host header's records, worked out by a C compiler and exported as
   flat tables that a C++ test compares entry by entry with its own. An entry carries no name, so
   both lists must keep the same order and change together. */
const size_t kVexluneCLayout[] = {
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
    sizeof(VexluneLogEntry), offsetof(VexluneLogEntry, level), offsetof(VexluneLogEntry, verbosity),
    offsetof(VexluneLogEntry, threadId), offsetof(VexluneLogEntry, stamp),
    sizeof(VexluneTime), offsetof(VexluneTime, scale),
};
/* Exported because a file that sees the array only as an extern without a bound cannot apply
   sizeof to it. */
const size_t kVexluneCLayoutCount = sizeof(kVexluneCLayout) / sizeof(kVexluneCLayout[0]);
/* No count goes with the tags: the reader walks as many entries as its own list has, which must
   not exceed these eleven. */
const unsigned kVexluneCTags[] = {VEXLUNE_PLIST_BASE_TAG, VEXLUNE_PLIST_CONTAINER, VEXLUNE_PLIST_SINT32,
                                  VEXLUNE_PLIST_STRING,   VEXLUNE_PLIST_KEY,       VEXLUNE_PLIST_BINARY,
                                  VEXLUNE_PLIST_FLOAT64,  VEXLUNE_PLIST_END_MARKER, VEXLUNE_PLIST_BOOL,
                                  VEXLUNE_PLIST_SINT64,   VEXLUNE_PLIST_END_MARKER_VALUE};
