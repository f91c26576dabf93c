#include "MORVPlugin/Vexlune/source/VexluneProgressContext.h"

#include "MORVPlugin/api/source/HostServices.h"

namespace MORV {

bool VexluneProgressContext::PollAbort(double /*progress*/)
{
    if (mSuite != nullptr)
        mStopped.store((ProgressPoll(mSuite) & 0xFF) != 0);
    return !mStopped.load();
}

} // namespace MORV
