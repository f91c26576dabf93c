#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "MORVFoundation/private/OSUtils.h"
#include "MORVFoundation/public/UTF8String.h"

namespace MORV {

// One resource of a module's table: compiled into the module, generated at
// build from its resource list. Names and types compare without regard to
// ASCII case, as resource names always have.
struct ModuleResource {
    const char* name;
    const char* type;
    const void* data;
    uint32_t size;
};

// A module makes its table known once, at load (before anything reads its
// resources), under its module handle; a second call for the same handle
// replaces the table, a null table removes it. The table must outlive the
// registration.
void RegisterModuleResources(ModuleHandle module, const ModuleResource* table, size_t count);

// The look-up that stands for FindResourceA: true with the resource's bytes.
bool FindModuleResource(ModuleHandle module, const UTF8String& name, const UTF8String& type,
                        const void** data, uint32_t* size);

// true and out = the resource's bytes (out unchanged for an empty one);
// false when not found (out unchanged). Non-ASCII names are logged and still
// looked up.
bool LoadModuleResource(ModuleHandle module, const UTF8String& name, const UTF8String& type,
                        std::vector<char>& out);

// FindModuleResource with the ASCII check of the names.
bool ModuleResourceExists(ModuleHandle module, const UTF8String& name, const UTF8String& type);

} // namespace MORV
