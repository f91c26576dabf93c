// The public host header on its own in a C++ translation unit: it compiles
// without warnings and lays the records out as the C compiler does (the
// layout test compares those with the module's).
#include "vexlune/VexluneHost.h"

static_assert(sizeof(PluginSuite) == 88 && offsetof(PluginSuite, DoFeatureAlgorithmRequestProc) == 72, "PluginSuite");
static_assert(sizeof(DataCacheSuite) == 52 && offsetof(DataCacheSuite, data) == 36, "DataCacheSuite");
static_assert(sizeof(VexluneLogEntry) == 1052 && offsetof(VexluneLogEntry, threadId) == 1036, "VexluneLogEntry");
static_assert(VEXLUNE_PLIST_BASE_TAG == 0x74AE9100u, "the module's base tag");
