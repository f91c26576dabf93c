#include "MORVPlugin/Vexlune/source/FaceGroupingLog.h"

#include "MORVFoundation/private/Debug.h"
#include "MORVPlugin/api/source/Module.h"

namespace MORV {

namespace {

const char* const kGroupingSourceFile = "FaceGrouping.cpp";

} // namespace

const char* const kGroupingRequestPrefix = "FaceGroupingPlugin::DoFeatureAlgorithmRequest - ";

void LogGrouping(int32_t level, int32_t verbosity, const char* text, int line)
{
    DebugLog(false, true, level, 0, verbosity, "%s", kModuleLogName, text, kGroupingSourceFile, line);
}

void LogGroupingRequestProblem(const UTF8String& text, int line)
{
    LogGrouping(kLogLevelError, kLogVerbosityError, (UTF8String(kGroupingRequestPrefix) + text).c_str(), line);
}

} // namespace MORV
