// The process-wide table of the module's creators by feature id.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "MORVFoundation/public/UTF8String.h"

namespace MORV {

class PluginCreatorBase;

class PluginRegistry {
public:
    struct RegistryEntry {
        PluginCreatorBase* creator = nullptr; // not owned
    };

    PluginRegistry();
    ~PluginRegistry();

    // The process-wide registry, made on the first call; DestroyInstance
    // removes it at unload.
    static PluginRegistry& Instance();
    static void DestroyInstance();

    // 2 when the id is null, empty or already present (nothing changes);
    // else 0 with the id appended to the registration order.
    int32_t Register(const char* id, const RegistryEntry& entry);
    // 0 with the entry copied to out; 2 when the id is not present (out
    // untouched).
    int32_t GetEntry(const char* id, RegistryEntry* out) const;
    static int32_t GetRegisteredEntry(const char* id, RegistryEntry* out);

    // Calls fn with a copy of each entry in registration order; an empty fn
    // throws std::bad_function_call.
    void ForEach(const std::function<void(RegistryEntry&)>& fn) const;
    void InitializeAll() const;
    void TerminateAll() const;

private:
    PluginRegistry(const PluginRegistry&) = delete;
    PluginRegistry& operator=(const PluginRegistry&) = delete;

    std::map<UTF8String, RegistryEntry> mEntries;
    std::vector<UTF8String> mOrder;
};

} // namespace MORV
