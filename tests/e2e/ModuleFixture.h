// The module as the end-to-end tests load it: opened once with dlopen,
// the host's log getter installed, initialised before the first test and
// terminated and closed after the last.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/source/HostLog.h"
#include "host/source/HostModule.h"

namespace e2e {

// The module of the whole test program (valid between set-up and tear-down).
VexluneHost::HostModule& Module();
const VexluneHost::ModuleExports& Exports();

// The host's collected log entries.
inline std::vector<VexluneHost::HostLogEntry> LogEntries()
{
    return VexluneHost::HostLog::Instance().Entries();
}
inline void ClearLog()
{
    VexluneHost::HostLog::Instance().Clear();
}

} // namespace e2e
