/*
 * Takes the picture of a request out of its property list, in one of two forms. The encoded form
 * is checked for a known format and decoded into the caller's image. The raw form copies no
 * pixels: it hands back a pointer into memory owned elsewhere, which must stay alive while the
 * pixels are read.
 */
#include "MORVPlugin/Vexlune/source/SingleImageInput.h"

#include <cstring>

#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVFoundation/public/PropertyList.h"
#include "MORVFoundation/public/PropertyPointer.h"
#include "MORVImageEncoding/source/ImageEncoding.h"

namespace MORV {

MorvError ReadEncodedImage(const PropertyList& params, ImageBGRA32& image)
{
    const PropertyPointer entry = params["ImageData"];
    const void* data = nullptr;
    uint32_t length = 0;
    if (!entry.IsValid() || !entry.IsBinary() || !entry.GetBinary(data, length))
        return kMorvBadArgument;
    if (length > static_cast<uint32_t>(INT32_MAX))
        return kMorvBadArgument;
    const int32_t size = static_cast<int32_t>(length);
    if (ImageEncoding::DetectFormat(data, size) == 0)
        return kMorvUnknownImageFormat;
    return ImageEncoding::Decode(image, data, size, 0, nullptr);
}

MorvError ReadRawImage(const PropertyList& params, const void*& pixels, int32_t& size, int32_t& width,
                       int32_t& height)
{
    // The outputs start at their failure values and are filled only after the last check, so an
    // early return needs no cleanup.
    pixels = nullptr;
    size = -1;
    width = 0;
    height = 0;
    int32_t w = 0;
    int32_t h = 0;
    const PropertyPointer wEntry = params["Width"];
    const PropertyPointer hEntry = params["Height"];
    const bool sized = wEntry.IsValid() && wEntry.IsSInt32() && wEntry.GetSInt32(w) && hEntry.IsValid() &&
                       hEntry.IsSInt32() && hEntry.GetSInt32(h) && w >= 1 && h >= 1;
    // Both sides are below 2^31, so their product fits in 64 bits; times 4
    // only once it is known to fit in 32.
    const bool fits = sized && int64_t(w) * int64_t(h) <= INT32_MAX / 4;
    // 23170 x 23170 pixels still fit, 23171 x 23171 do not. The -1 can match no entry length.
    const int64_t bytes = fits ? int64_t(w) * int64_t(h) * 4 : -1;

    const PropertyPointer address = params["ImageDataPtr"];
    // A binary entry here decides the form: if it turns out bad, the request fails without falling
    // back to the bytes of the other entry.
    if (address.IsValid() && address.IsBinary()) {
        const void* data = nullptr;
        uint32_t length = 0;
        if (!address.GetBinary(data, length) || length != sizeof(void*) || !fits)
            return kMorvBadArgument;
        const void* at = nullptr;
        // Copied bytewise because the entry's data need not be aligned for a pointer.
        std::memcpy(&at, data, sizeof(void*));
        if (at == nullptr)
            return kMorvBadArgument;
        pixels = at;
    } else {
        const PropertyPointer entry = params["ImageData"];
        const void* data = nullptr;
        uint32_t length = 0;
        if (!entry.IsValid() || !entry.IsBinary() || !entry.GetBinary(data, length) || !fits ||
            int64_t(length) != bytes)
            return kMorvBadArgument;
        pixels = data;
    }
    size = static_cast<int32_t>(bytes);
    width = w;
    height = h;
    return kMorvSuccess;
}

} // namespace MORV
