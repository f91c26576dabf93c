// The registration of the module's four creators, run once at load before
// any other initialiser of the module (it does not log: the logger does not
// exist yet), and their removal at unload.
#include <cstddef>
#include <cstdint>

#include "MORVPlugin/Vexlune/source/FaceGrouping.h"
#include "MORVPlugin/Vexlune/source/FeatureIds.h"
#include "MORVPlugin/Vexlune/source/Vexlune.h"
#include "MORVPlugin/api/source/Module.h"
#include "MORVPlugin/api/source/PluginCreator.h"
#include "MORVPlugin/api/source/PluginRegistrar.h"
#include "MORVPlugin/api/source/PluginRegistry.h"
#include "MORVThreading/ThreadPoolManagement.h"

namespace {

const uint32_t kFlagsFrameFeature = 0x100;
const uint32_t kFlagsSingleImage = 0x10000;
const uint32_t kFlagsNone = 0;

void AttachPluginToPool()
{
    MORVThreading::ThreadPoolManagement::AttachToPool(-1);
}

void RemovePluginFromPool()
{
    MORVThreading::ThreadPoolManagement::RemoveFromPool();
}

// Constant-initialised, so valid before any dynamic initialiser has run.
const size_t kRegistrarCount = 4;
PluginRegistrar* sRegistrars[kRegistrarCount] = {nullptr, nullptr, nullptr, nullptr};
size_t sRegistrarsMade = 0;

template <class T>
void RegisterCreator(const char* uid, uint32_t flags)
{
    MORV::PluginCreator<T>* creator = new MORV::PluginCreator<T>(uid, flags);
    MORV::PluginCreator<T>::sInitializeHook = &AttachPluginToPool;
    MORV::PluginCreator<T>::sTerminateHook = &RemovePluginFromPool;
    sRegistrars[sRegistrarsMade++] = new PluginRegistrar(creator);
}

} // namespace

void RegisterPluginCreators()
{
    if (sRegistrarsMade != 0)
        return;
    RegisterCreator<MORV::VexlunePlugin>(MORV::sMorvKwoUidFaces, kFlagsFrameFeature);
    RegisterCreator<MORV::VexlunePlugin>(MORV::sMorvPimUidFaceList, kFlagsFrameFeature);
    RegisterCreator<MORV::VexlunePlugin>(MORV::sMorvZuUidLite, kFlagsSingleImage);
    RegisterCreator<MORV::FaceGroupingPlugin>(MORV::sMorvZuUidFaceGrouping, kFlagsNone);
}

void UnregisterPluginCreators()
{
    while (sRegistrarsMade > 0) {
        --sRegistrarsMade;
        delete sRegistrars[sRegistrarsMade];
        sRegistrars[sRegistrarsMade] = nullptr;
    }
    MORV::PluginRegistry::DestroyInstance();
}
