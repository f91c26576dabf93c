// The module's four features: the list the shell registers at load
// (RegisterPluginCreators, declared in Module.h), in this order.
#include <cstdint>

#include "MORVPlugin/Vexlune/source/FaceGrouping.h"
#include "MORVPlugin/Vexlune/source/FeatureIds.h"
#include "MORVPlugin/Vexlune/source/Vexlune.h"
#include "MORVPlugin/api/source/Module.h"
#include "MORVPlugin/api/source/PluginRegistration.h"

namespace {

const uint32_t kFlagsFrameFeature = 0x100;
const uint32_t kFlagsSingleImage = 0x10000;
const uint32_t kFlagsNone = 0;

} // namespace

void RegisterPluginCreators()
{
    if (MORV::PluginCreatorsRegistered())
        return;
    MORV::RegisterPluginCreator<MORV::VexlunePlugin>(MORV::sMorvKwoUidFaces, kFlagsFrameFeature);
    MORV::RegisterPluginCreator<MORV::VexlunePlugin>(MORV::sMorvPimUidFaceList, kFlagsFrameFeature);
    MORV::RegisterPluginCreator<MORV::VexlunePlugin>(MORV::sMorvZuUidLite, kFlagsSingleImage);
    MORV::RegisterPluginCreator<MORV::FaceGroupingPlugin>(MORV::sMorvZuUidFaceGrouping, kFlagsNone);
}
