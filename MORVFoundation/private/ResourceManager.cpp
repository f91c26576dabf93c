/*
 * Binds the table look-ups of ResourceUtils to one module handle and turns a failed load into a
 * logged error, since Load returns nothing.
 */
#include "MORVFoundation/private/ResourceManager.h"

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/private/ResourceUtils.h"

namespace MORV {

namespace {
const char* const kModule = "MORVFoundation";
} // namespace

ResourceManager::ResourceManager(ModuleHandle module) : mModule(module) {}

ResourceManager::~ResourceManager() {}

void ResourceManager::Load(const UTF8String& name, const UTF8String& type, std::vector<char>* out)
{
    // A null out skips the look-up and goes straight to the log, even when the resource exists.
    if (out != nullptr && LoadModuleResource(mModule, name, type, *out))
        return;
    const UTF8String message = UTF8String("Failed to load resource with name =") + name + UTF8String(" of type =") + type;
    MORV_LOG_ERROR(kModule, "%s", message.c_str());
}

bool ResourceManager::Exists(const UTF8String& name, const UTF8String& type)
{
    return ModuleResourceExists(mModule, name, type);
}

} // namespace MORV
