// The module's resource table, generated at build from a resource list file
// (see MORVPlugin/cmake/GenerateResourceTable.cmake).
#pragma once

#include <cstddef>

#include "MORVFoundation/private/ResourceUtils.h"

extern const MORV::ModuleResource kModuleResourceTable[];
extern const size_t kModuleResourceCount;
