// Calls into the host's MediaDataSuite and HostProgressSuite that tolerate a
// null record and null function words: a missing function answers like an
// empty medium (no data, no position, no item) or a host that never asks to
// stop.
#pragma once

#include <cstdint>

#include "MORVPlugin/api/source/PluginAPI.h"

namespace MORV {

bool MediaHasData(MediaDataSuite* media, const char* featureId);
int32_t MediaOpenData(MediaDataSuite* media, const char* featureId);            // 0 without the call
int64_t MediaGetFirstPosition(MediaDataSuite* media, int32_t* handle);          // kMediaNoPosition without it
int64_t MediaGetNextPosition(MediaDataSuite* media, int32_t* handle, const int64_t* current);
bool MediaSeek(MediaDataSuite* media, const int64_t* position);
bool MediaReadItem(MediaDataSuite* media, DataCacheSuite* item);
double MediaGetItemDuration(MediaDataSuite* media, int32_t* handle);            // 0.0 without the call

// Non-zero in the low byte asks to stop; 0 without the call.
int32_t ProgressPoll(HostProgressSuite* progress);
void ProgressBegin(HostProgressSuite* progress);                                // Begin(record, 1, 0, 2, 0)
void ProgressEnd(HostProgressSuite* progress);

} // namespace MORV
