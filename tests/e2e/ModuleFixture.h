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

// Under AddressSanitizer the modules stay mapped after they are closed: the
// threading layer's pool state and the foundation's resource tables are
// process-wide objects that are never freed, and the leak check would report
// them once the module's memory is gone.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kKeepModulesMapped = true;
#else
inline constexpr bool kKeepModulesMapped = false;
#endif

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
