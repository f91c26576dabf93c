// The shell's side of the creators' registration: the features' list
// (RegisterPluginCreators, Module.h) registers each creator with
// RegisterPluginCreator; UnregisterPluginCreators removes them all at unload.
// Nothing here logs: the creators are registered before the logger exists.
#pragma once

#include <cstdint>

#include "MORVPlugin/api/source/PluginCreator.h"

namespace MORV {

// The hooks of every creator: the first initialise of a plug-in class
// attaches the module to the process-wide pool, its last terminate removes it.
void AttachPluginToPool();
void RemovePluginFromPool();

// Keeps a registrar of creator (owned from here on) until
// UnregisterPluginCreators; the registrars go in reverse order.
void AddPluginRegistrar(PluginCreatorBase* creator);

// True from the first registration until UnregisterPluginCreators.
bool PluginCreatorsRegistered();

// Registers a creator of plug-in class T under the feature id uid with the
// given feature flags, with the pool hooks above.
template <class T>
void RegisterPluginCreator(const char* uid, uint32_t flags)
{
    PluginCreator<T>* creator = new PluginCreator<T>(uid, flags);
    PluginCreator<T>::sInitializeHook = &AttachPluginToPool;
    PluginCreator<T>::sTerminateHook = &RemovePluginFromPool;
    AddPluginRegistrar(creator);
}

} // namespace MORV
