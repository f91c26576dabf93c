/*
 * Writes the part of a face entry that result lists share, leaving the node open for the caller's
 * own values.
 */
#include "MORVPlugin/Vexlune/source/FaceRect.h"

#include "MORVFoundation/public/PropertyList.h"

namespace MORV {

void BeginRectsEntry(PropertyList& list, int32_t blx, int32_t bly, int32_t trx, int32_t try_)
{
    list.BeginNode("rects");
    list.AddSInt32("blx", blx);
    list.AddSInt32("bly", bly);
    list.AddSInt32("trx", trx);
    list.AddSInt32("try", try_);
}

} // namespace MORV
