// The image stream of one detect call: pulls each image from its source's
// loader and calls the loader's release function when the stream moves on or
// is destroyed.
#pragma once

#include <cstdint>
#include <list>
#include <utility>

#include <boost/function.hpp>

#include "detection/detector/FaceDetectorBase.h"
#include "detection/image/CDataStream.h"

namespace DetectionUtils {

using ImageSourceList = std::list<std::pair<FaceLoaderFunction, int32_t>>;

class external_image_stream : public CImageStream {
public:
    external_image_stream(uint32_t preferredWidth, uint32_t preferredHeight, const ImageSourceList* sources);
    // Calls a release function that is still pending.
    ~external_image_stream() override;

    void reset() override;
    bool next() override;
    // The number of sources; no loader is called.
    int32_t count() override;

private:
    void releasePending();

    boost::function<void()> mPendingRelease;
    uint32_t mPreferredWidth;
    uint32_t mPreferredHeight;
    const ImageSourceList* mSources;
    ImageSourceList::const_iterator mPosition;
    bool mStarted = false;
};

} // namespace DetectionUtils
