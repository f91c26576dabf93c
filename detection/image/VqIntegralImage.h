// Summed-area tables of an 8-bit grey image: sums of the values (32-bit,
// wrapping) and of their squares (double). For a w x h source both tables are
// (w + 1) x (h + 1), row by row without gaps: element (x, y) lies at
// y * stride() + x with stride() = w + 1.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/gil.hpp>

#include "detection/base/QelRefCounted.h"
#include "detection/image/ImageView.h"

namespace DetectionUtils {

class VqIntegralImage : public QelRefCounted {
public:
    // Empty tables.
    VqIntegralImage() = default;
    // Tables of the view's values.
    explicit VqIntegralImage(const boost::gil::gray8c_view_t& view);
    // Tables of the first channel in memory order (refinement patches).
    explicit VqIntegralImage(const boost::gil::rgb8c_view_t& view);
    explicit VqIntegralImage(const boost::gil::bgr8c_view_t& view);
    explicit VqIntegralImage(const boost::gil::rgba8c_view_t& view);
    explicit VqIntegralImage(const boost::gil::bgra8c_view_t& view);
    explicit VqIntegralImage(const boost::gil::cmyk8c_view_t& view);
    ~VqIntegralImage() override = default;

    static QelPtr<VqIntegralImage> create();

    // Fills both tables from any of the eight views, converting to grey by
    // the view's type; inBands spreads a large view over the pool (the same
    // tables).
    void build(const AnyImageView& view, bool inBands = false);

    // Sizes both tables for a w x h source, all zero. Throws std::length_error
    // when a table would exceed 2^31 - 1 elements.
    void resize(int32_t sourceWidth, int32_t sourceHeight);
    // The same, but tables of that size already keep their contents.
    void reshape(int32_t sourceWidth, int32_t sourceHeight);

    int32_t stride() const { return mTableWidth; }
    int32_t tableWidth() const { return mTableWidth; }
    int32_t tableHeight() const { return mTableHeight; }
    bool empty() const { return sums.empty(); }

    std::vector<int32_t> sums;
    std::vector<double> squares;

private:
    int32_t mTableWidth = 0;
    int32_t mTableHeight = 0;
};

using VqIntegralImagePtr = QelPtr<VqIntegralImage>;

// Fills the tables of target from a view, the grey value taken per view type.
void buildIntegralImages(const AnyImageView& view, VqIntegralImage& target, bool inBands = false);

} // namespace DetectionUtils
