#include "detection/detector/external_image_stream.h"

namespace DetectionUtils {

external_image_stream::external_image_stream(uint32_t preferredWidth, uint32_t preferredHeight,
                                             const ImageSourceList* sources)
    : mPreferredWidth(preferredWidth), mPreferredHeight(preferredHeight), mSources(sources)
{
    if (mSources)
        mPosition = mSources->begin();
}

external_image_stream::~external_image_stream()
{
    try {
        releasePending();
    } catch (...) {
        // a throwing release function must not leave a destructor
    }
}

void external_image_stream::releasePending()
{
    if (mPendingRelease.empty())
        return;
    boost::function<void()> release;
    release.swap(mPendingRelease);   // cleared before the call: never called twice
    release();
}

void external_image_stream::reset()
{
    if (mSources)
        mPosition = mSources->begin();
    mStarted = false;
}

bool external_image_stream::next()
{
    if (!mSources || mPosition == mSources->end())
        return false;
    if (mStarted) {
        // The previous image's pixels may be gone once it is released: drop
        // the view first.
        current = ImageStreamItem(AnyImageView(), current.second);
        releasePending();
        ++mPosition;
        if (mPosition == mSources->end())
            return false;
    } else {
        mStarted = true;
    }

    const FaceLoaderFunction& loader = mPosition->first;
    const int32_t index = mPosition->second;
    // Nothing of an earlier image stays current while the loader runs, nor
    // after it answers false or throws.
    current = ImageStreamItem(AnyImageView(), index);
    AnyImageView view;
    boost::function<void()> release;
    if (loader(index, mPreferredWidth, mPreferredHeight, view, release)) {
        mPendingRelease.swap(release);
        current = ImageStreamItem(view, index);
    }
    return true;
}

int32_t external_image_stream::count()
{
    return mSources ? static_cast<int32_t>(mSources->size()) : 0;
}

} // namespace DetectionUtils
