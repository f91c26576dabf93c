// The creator of one feature id over the plug-in class T. The hooks and the
// initialisation count are shared by every creator of the same class.
#pragma once

#include <cstdint>

#include "MORVPlugin/api/source/PluginCreatorBase.h"

namespace MORV {

typedef void (*PluginCreatorHook)();

template <class T>
class PluginCreator : public PluginCreatorBase {
public:
    PluginCreator(const char* uid, uint32_t flags) : mUID(uid), mFlags(flags) {}

    PluginBase* Create() override { return new T(); }
    const char* GetUID() override { return mUID; }
    void GetInfo(uint32_t* out) override
    {
        if (out != nullptr)
            *out = mFlags;
    }
    void Initialize() override
    {
        ++sInitializeCount;
        if (sInitializeCount == 1 && sInitializeHook != nullptr)
            sInitializeHook();
    }
    void Terminate() override
    {
        // A terminate without a matching initialise leaves the count at 0, so
        // that the next initialise still attaches.
        if (sInitializeCount <= 0)
            return;
        --sInitializeCount;
        if (sInitializeCount == 0 && sTerminateHook != nullptr)
            sTerminateHook();
    }

    static PluginCreatorHook sInitializeHook;
    static PluginCreatorHook sTerminateHook;
    static int32_t sInitializeCount;

private:
    const char* mUID;
    uint32_t mFlags;
};

template <class T> PluginCreatorHook PluginCreator<T>::sInitializeHook = nullptr;
template <class T> PluginCreatorHook PluginCreator<T>::sTerminateHook = nullptr;
template <class T> int32_t PluginCreator<T>::sInitializeCount = 0;

} // namespace MORV
