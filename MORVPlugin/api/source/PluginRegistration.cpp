// The registrars of the module's creators, from the load (before any other
// initialiser of the module) to the unload.
#include "MORVPlugin/api/source/PluginRegistration.h"

#include <vector>

#include "MORVPlugin/api/source/Module.h"
#include "MORVPlugin/api/source/PluginRegistrar.h"
#include "MORVPlugin/api/source/PluginRegistry.h"
#include "MORVThreading/ThreadPoolManagement.h"

namespace {

// Made by the first registration. A plain pointer is constant-initialised, so
// it is valid before any dynamic initialiser has run.
std::vector<PluginRegistrar*>* sRegistrars = nullptr;

} // namespace

namespace MORV {

void AttachPluginToPool()
{
    MORVThreading::ThreadPoolManagement::AttachToPool(-1);
}

void RemovePluginFromPool()
{
    MORVThreading::ThreadPoolManagement::RemoveFromPool();
}

void AddPluginRegistrar(PluginCreatorBase* creator)
{
    if (sRegistrars == nullptr)
        sRegistrars = new std::vector<PluginRegistrar*>();
    sRegistrars->push_back(new PluginRegistrar(creator));
}

bool PluginCreatorsRegistered()
{
    return sRegistrars != nullptr;
}

} // namespace MORV

void UnregisterPluginCreators()
{
    if (sRegistrars != nullptr) {
        while (!sRegistrars->empty()) {
            delete sRegistrars->back();
            sRegistrars->pop_back();
        }
        delete sRegistrars;
        sRegistrars = nullptr;
    }
    MORV::PluginRegistry::DestroyInstance();
}
