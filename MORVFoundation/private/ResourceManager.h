#pragma once

#include <vector>

#include "MORVFoundation/private/OSUtils.h"
#include "MORVFoundation/public/UTF8String.h"

namespace MORV {

// Reader of one module's resources (see ResourceUtils.h for the table).
class ResourceManager {
public:
    explicit ResourceManager(ModuleHandle module);
    virtual ~ResourceManager();

    // Loads into out when given; otherwise, or when the load fails, logs
    // "Failed to load resource with name =<name> of type =<type>".
    virtual void Load(const UTF8String& name, const UTF8String& type, std::vector<char>* out);
    virtual bool Exists(const UTF8String& name, const UTF8String& type);

    ModuleHandle GetModule() const { return mModule; }

private:
    ModuleHandle mModule;
};

} // namespace MORV
