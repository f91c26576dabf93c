/*
 * Ties a creator's lifetime to its registrar while the registry holds only a plain pointer, so
 * lookups must end before the registrar does.
 */
#include "MORVPlugin/api/source/PluginRegistrar.h"

#include "MORVPlugin/api/source/PluginCreatorBase.h"
#include "MORVPlugin/api/source/PluginRegistry.h"

PluginRegistrar::PluginRegistrar(MORV::PluginCreatorBase* creator) : mCreator(creator)
{
    MORV::PluginRegistry::RegistryEntry entry;
    entry.creator = creator;
    MORV::PluginRegistry::Instance().Register(creator->GetUID(), entry);
}

PluginRegistrar::~PluginRegistrar()
{
    delete mCreator;
}
