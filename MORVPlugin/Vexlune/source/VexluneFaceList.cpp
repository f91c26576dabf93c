// The face list request: the per-frame blobs the host stored for a medium,
// read back into one list of frames and their faces.
#include "MORVFoundation/private/DataCache.h"
#include "MORVFoundation/public/MorvError.h"
#include "MORVFoundation/public/RationalTime.h"
#include "MORVPlugin/Vexlune/source/FaceRect.h"
#include "MORVPlugin/Vexlune/source/FeatureIds.h"
#include "MORVPlugin/Vexlune/source/Vexlune.h"
#include "MORVPlugin/api/source/HostServices.h"

namespace MORV {

void VexlunePlugin::BuildFaceList(MediaDataSuite* media)
{
    mFrameBlob.Reset();
    mResult.Clear();
    DataCache cache;
    PerFrameFaces frame;

    int32_t handle = MediaOpenData(media, sMorvKwoUidFaces);
    int64_t position = MediaGetFirstPosition(media, &handle);
    int64_t previous = kMediaNoPosition;
    // A track whose next position repeats the current one ends the walk.
    while (position != kMediaNoPosition && position != previous) {
        if (MediaSeek(media, &position) && MediaReadItem(media, cache.GetSuite()))
            AppendFrameOfItem(cache, frame);
        previous = position;
        position = MediaGetNextPosition(media, &handle, &position);
    }
}

void VexlunePlugin::AppendFrameOfItem(const DataCache& item, PerFrameFaces& frame)
{
    // The item's bytes become the blob; an item that does not hold a whole
    // blob is skipped like one that cannot be read.
    mFrameBlob.Reset();
    if (item.GetData() == nullptr || item.GetSize() <= 0 || mFrameBlob.Append(item.GetData(), item.GetSize()) != kMorvSuccess)
        return;
    if (!ReadFrameFaces(frame, mFrameBlob))
        return;

    PropertyList rects;
    for (const FaceRect& face : frame.faces) {
        BeginRectsEntry(rects, face.blx, face.bly, face.trx, face.try_);
        rects.AddFloat64("angle", face.angle);
        rects.AddFloat64("confidence", face.confidence);
        rects.AddSInt32("detectorID", face.detectorID);
        rects.EndNode();
    }
    if (rects.GetDataUsed() <= 0)
        return;
    mResult.BeginNode("frame");
    mResult.AddFloat64("timecode", frame.time.ToSeconds());
    mResult.SetList("allRects", rects);
    mResult.EndNode();
}

} // namespace MORV
