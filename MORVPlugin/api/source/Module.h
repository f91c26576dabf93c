// The module's lifecycle and its module-wide services: the identifier, the
// resource manager, the folder of the module's own file.
#pragma once

#include <cstdint>

#include "MORVFoundation/private/OSUtils.h"
#include "MORVFoundation/public/UTF8String.h"

namespace MORV {

class ResourceManager;

// The name the module's log lines carry.
inline constexpr char kModuleLogName[] = "MORVBuild";

}

// The compiled-in module identifier; its address lies inside the module and
// finds the module's own handle.
const char* GetModuleIdentifier();

// The module handle recorded at load (null before load and after unload).
MORV::ModuleHandle GetModuleInstance();

// Reasons of ModuleMain, the counterpart of the Windows module entry.
enum : int32_t { kModuleProcessDetach = 0, kModuleProcessAttach = 1 };
// Attach stores the handle, detach clears it; other reasons change nothing.
// Always true.
bool ModuleMain(MORV::ModuleHandle module, int32_t reason);

// The resource manager over the module handle, alive between initialise and
// terminate. CreateResourceManager replaces a manager made before.
void CreateResourceManager();
MORV::ResourceManager* GetResourceManager();
void DeleteResourceManager();

// The folder of the module's own file, ending in a path separator; the same
// for every feature id.
MORV::UTF8String GetPluginResourceFolder(const char* featureId);

// The module identifier check of initialisation: the resource
// "MODULE_IDENTIFIER" must agree with the compiled-in identifier over the
// shorter of the two lengths. A mismatch is logged; true when they agree.
bool CheckModuleIdentifier(MORV::ResourceManager& manager);

// The creators of the module's features, registered at load: the list and
// its order belong to the features (MORVPlugin/Vexlune/source/
// FeatureRegistration.cpp), which hand each creator to the shell
// (PluginRegistration.h). UnregisterPluginCreators removes them at unload in
// reverse order, then the registry goes.
void RegisterPluginCreators();
void UnregisterPluginCreators();
