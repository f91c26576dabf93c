// The loader of detect for one view: hands over a copy of the view it points
// to, ignoring the index and the preferred size, without a release function.
#pragma once

#include "detection/image/ImageView.h"

#include <boost/function.hpp>

namespace DetectorAPI {

class FaceDetectLoader {
public:
    explicit FaceDetectLoader(const DetectionUtils::AnyImageView* view) : mView(view) {}

    bool load(int /*imageIndex*/, unsigned /*preferredWidth*/, unsigned /*preferredHeight*/,
              DetectionUtils::AnyImageView& view, boost::function<void()>& release) const
    {
        view = *mView;
        release.clear();
        return true;
    }

private:
    const DetectionUtils::AnyImageView* mView;
};

} // namespace DetectorAPI
