// The eight read-only view types the engine accepts, as one variant. The
// variant's index() identifies the type:
//   0 gray8, 1 rgb8, 2 bgr8, 3 rgba8, 4 cmyk8,
//   5 planar rgb8, 6 planar rgba8, 7 planar cmyk8.
#pragma once

#include <boost/gil.hpp>
#include <boost/gil/extension/dynamic_image/any_image.hpp>
#include <boost/gil/extension/dynamic_image/apply_operation.hpp>

namespace DetectionUtils {

using AnyImageView = boost::gil::any_image_view<
    boost::gil::gray8c_view_t,
    boost::gil::rgb8c_view_t,
    boost::gil::bgr8c_view_t,
    boost::gil::rgba8c_view_t,
    boost::gil::cmyk8c_view_t,
    boost::gil::rgb8c_planar_view_t,
    boost::gil::rgba8c_planar_view_t,
    boost::gil::cmyk8c_planar_view_t>;

enum ViewTypeIndex : int {
    kViewGray8 = 0,
    kViewRgb8 = 1,
    kViewBgr8 = 2,
    kViewRgba8 = 3,
    kViewCmyk8 = 4,
    kViewPlanarRgb8 = 5,
    kViewPlanarRgba8 = 6,
    kViewPlanarCmyk8 = 7,
};

constexpr int kViewTypeCount = 8;

// Width and height of any view, as i32.
inline int32_t viewWidth(const AnyImageView& v) { return static_cast<int32_t>(v.width()); }
inline int32_t viewHeight(const AnyImageView& v) { return static_cast<int32_t>(v.height()); }
inline bool viewIsEmpty(const AnyImageView& v) { return v.width() == 0 && v.height() == 0; }

} // namespace DetectionUtils
