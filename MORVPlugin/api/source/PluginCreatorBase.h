// The factory behind one feature id.
#pragma once

#include <cstdint>

namespace MORV {

class PluginBase;

class PluginCreatorBase {
public:
    PluginCreatorBase() {}
    virtual ~PluginCreatorBase() {}

    // A new plug-in object; the caller owns it.
    virtual PluginBase* Create() = 0;
    // The feature id.
    virtual const char* GetUID() = 0;
    // Writes the flags word for the host.
    virtual void GetInfo(uint32_t* out) = 0;
    // Counted per plug-in class: the first Initialize and the last Terminate
    // of a class run its hooks.
    virtual void Initialize() = 0;
    virtual void Terminate() = 0;

private:
    PluginCreatorBase(const PluginCreatorBase&) = delete;
    PluginCreatorBase& operator=(const PluginCreatorBase&) = delete;
};

} // namespace MORV
