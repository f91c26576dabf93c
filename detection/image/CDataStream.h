// A stream of items (for the search: images with their index).
#pragma once

#include <cstdint>
#include <utility>

#include "detection/base/QelRefCounted.h"
#include "detection/image/ImageView.h"

namespace DetectionUtils {

template <class Item>
class CDataStream : public QelRefCounted {
public:
    ~CDataStream() override = default;

    // Back to the first item; the current item is not touched.
    virtual void reset() = 0;
    // Moves to the next item; false at the end.
    virtual bool next() = 0;
    // The number of items: counts the true answers of next between two resets.
    virtual int32_t count()
    {
        reset();
        int32_t n = 0;
        while (next())
            ++n;
        reset();
        return n;
    }

    Item current{};
};

// The image-search item: a view and its image index.
using ImageStreamItem = std::pair<AnyImageView, int32_t>;
using CImageStream = CDataStream<ImageStreamItem>;
using CImageStreamPtr = QelPtr<CImageStream>;

} // namespace DetectionUtils
