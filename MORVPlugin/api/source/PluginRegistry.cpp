/*
 * Maps feature ids to creators and keeps a separate list of ids, because the map sorts by key
 * while walks must follow registration order. Register adds to both containers, and no method
 * removes a single entry. InitializeAll and TerminateAll both go through ForEach, so creators are
 * terminated in the order they were initialised, not in reverse.
 */
#include "MORVPlugin/api/source/PluginRegistry.h"

#include "MORVPlugin/api/source/PluginCreatorBase.h"

namespace MORV {

namespace {

const int32_t kRegistryOk = 0;
const int32_t kRegistryBadId = 2;

// Made on first use (the first registration runs from the module's load-time
// initialisation) and deleted explicitly at unload, after the registrars.
PluginRegistry* sRegistryInstance = nullptr;

} // namespace

PluginRegistry::PluginRegistry() {}

PluginRegistry::~PluginRegistry() {}

PluginRegistry& PluginRegistry::Instance()
{
    if (sRegistryInstance == nullptr)
        sRegistryInstance = new PluginRegistry();
    return *sRegistryInstance;
}

void PluginRegistry::DestroyInstance()
{
    delete sRegistryInstance;
    // Clearing the pointer makes a repeated call harmless and lets a later Instance build a new,
    // empty registry.
    sRegistryInstance = nullptr;
}

int32_t PluginRegistry::Register(const char* id, const RegistryEntry& entry)
{
    if (id == nullptr || id[0] == '\0')
        return kRegistryBadId;
    UTF8String key(id);
    // The first creator under an id stays: registering "a" twice answers 0, then 2, and mOrder
    // holds "a" once.
    if (mEntries.find(key) != mEntries.end())
        return kRegistryBadId;
    mEntries.emplace(key, entry);
    mOrder.push_back(key);
    return kRegistryOk;
}

int32_t PluginRegistry::GetEntry(const char* id, RegistryEntry* out) const
{
    if (id == nullptr)
        return kRegistryBadId;
    auto found = mEntries.find(UTF8String(id));
    if (found == mEntries.end())
        return kRegistryBadId;
    if (out != nullptr)
        *out = found->second;
    return kRegistryOk;
}

int32_t PluginRegistry::GetRegisteredEntry(const char* id, RegistryEntry* out)
{
    return Instance().GetEntry(id, out);
}

void PluginRegistry::ForEach(const std::function<void(RegistryEntry&)>& fn) const
{
    for (const UTF8String& id : mOrder) {
        auto found = mEntries.find(id);
        if (found == mEntries.end())
            continue;
        // Changes fn makes to the entry are lost, but the creator it points to is the shared one.
        RegistryEntry entry = found->second;
        fn(entry);
    }
}

void PluginRegistry::InitializeAll() const
{
    ForEach([](RegistryEntry& entry) { entry.creator->Initialize(); });
}

void PluginRegistry::TerminateAll() const
{
    ForEach([](RegistryEntry& entry) { entry.creator->Terminate(); });
}

} // namespace MORV
