#include "MORVPlugin/Vexlune/source/VexluneProgressContext.h"

#include "MORVPlugin/api/source/HostServices.h"

namespace MORV {

bool VexluneProgressContext::PollAbort(double /*progress*/)
{
    // A stop once asked stays asked: a later "go on" from the host (another
    // thread's poll, the final calls of a search) does not undo it.
    if (mSuite != nullptr && (ProgressPoll(mSuite) & 0xFF) != 0)
        mStopped.store(true);
    return !mStopped.load();
}

} // namespace MORV
