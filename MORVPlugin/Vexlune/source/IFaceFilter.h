// The second-stage verdict on a detected face: a filter scores a thumbnail of
// the face, cut at the filter's window size, together with the detector's
// confidence.
#pragma once

#include <cstdint>

#include <boost/gil.hpp>

#include "MORVFoundation/public/MorvError.h"
#include "MORVFoundation/public/UTF8String.h"

namespace MORV {

// The window size of a filter: width (x) and height (y) of the thumbnail.
using FilterWindowSize = boost::gil::point<int32_t>;

// A face filter over one image view type; the module uses the read-only
// rgb8 view only.
template <class View = boost::gil::rgb8c_view_t>
class IFaceFilter {
public:
    // Scores the view (read row 0 first) with the detector's confidence and
    // writes the score; true when the face passes.
    virtual bool Apply(const View& view, double confidence, double& score) const = 0;
    // The thumbnail size callers cut for Apply.
    virtual FilterWindowSize GetWindowSize() const = 0;
    // Reads the filter's file; 0 on success.
    virtual MorvError Load(const UTF8String& path) = 0;
    virtual ~IFaceFilter() = default;
};

} // namespace MORV
