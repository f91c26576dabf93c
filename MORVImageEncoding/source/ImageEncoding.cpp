/*
 * Picks a codec by format index or by looking at the bytes, and passes the image through it. An
 * index becomes a name through the table below, and that name is the key under which the two
 * registries hold decoders and encoders. Both registries are filled while the library loads, so
 * later lookups find the built-in codecs. Decoding runs from optional detection through lookup to
 * the decoder. Encoding runs through a size estimate and a scratch buffer into a byte vector,
 * which the file variant then writes out.
 */
#include "MORVImageEncoding/source/ImageEncoding.h"

#include "MORVFoundation/private/FileStream.h"
#include "MORVFoundation/public/ByteBuffer.h"
#include "MORVImageEncoding/source/encodings/bmp/BmpDecoder.h"
#include "MORVImageEncoding/source/encodings/bmp/BmpEncoder.h"
#include "MORVImageEncoding/source/encodings/jpeg/JpegDecoder.h"
#include "MORVImageEncoding/source/encodings/jpeg/JpegEncoder.h"
#include "MORVImageEncoding/source/encodings/png/PngDecoder.h"

namespace MORV {
namespace ImageEncoding {

namespace {

// Indexed by ImageFormat, so the order must follow the enum; the range checks in this file use
// kImageFormatBMP as the last index.
const char* const kFormatNames[] = {"unknown", "jpg", "png", "bmp"};

// The format index whose name is the given registry key; 0 when none is.
int32_t FormatOfName(const UTF8String& name)
{
    for (int32_t format = 1; format <= kImageFormatBMP; ++format) {
        if (name == UTF8String(kFormatNames[format]))
            return format;
    }
    // A decoder registered directly under a name outside the table ends up here, so detection
    // answers 0 although that decoder accepted the data.
    return kImageFormatUnknown;
}

} // namespace

const char* GetImageFormatName(int32_t format)
{
    if (format < kImageFormatUnknown || format > kImageFormatBMP)
        return nullptr;
    return kFormatNames[format];
}

CodecRegistry<ImageDecoder>& GetDecoderRegistry()
{
    // A function-local static is built on the first call, so registration during load works in
    // whatever order the units are initialised.
    static CodecRegistry<ImageDecoder> registry;
    return registry;
}

CodecRegistry<ImageEncoder>& GetEncoderRegistry()
{
    static CodecRegistry<ImageEncoder> registry;
    return registry;
}

int32_t RegisterDecoder(int32_t format, const std::shared_ptr<ImageDecoder>& decoder)
{
    const char* name = GetImageFormatName(format);
    // Index 0 has the name "unknown" and so reaches the registry; only an index outside 0 to 3 is
    // stopped here.
    return name == nullptr ? 2 : GetDecoderRegistry().Register(UTF8String(name), decoder);
}

int32_t RegisterEncoder(int32_t format, const std::shared_ptr<ImageEncoder>& encoder)
{
    const char* name = GetImageFormatName(format);
    return name == nullptr ? 2 : GetEncoderRegistry().Register(UTF8String(name), encoder);
}

bool RegisterCodecs()
{
    static bool registered = false;
    if (registered)
        return true;
    registered = true;
    bool ok = RegisterDecoder(kImageFormatBMP, std::make_shared<BmpDecoder>()) == 0;
    // The registration stands to the left of "&& ok" so that it still runs after an earlier
    // failure; swapped, one failure would skip the rest.
    ok = RegisterEncoder(kImageFormatBMP, std::make_shared<BmpEncoder>()) == 0 && ok;
    ok = RegisterDecoder(kImageFormatJPG, std::make_shared<JpegDecoder>()) == 0 && ok;
    ok = RegisterEncoder(kImageFormatJPG, std::make_shared<JpegEncoder>()) == 0 && ok;
    ok = RegisterDecoder(kImageFormatPNG, std::make_shared<PngDecoder>()) == 0 && ok;
    return ok;
}

namespace {
// The codecs are registered while the library loads; this unit holds every entry point, so it
// is part of every program that uses them.
const bool sCodecsRegistered = RegisterCodecs();
} // namespace

int32_t DetectFormat(const void* data, int32_t size)
{
    if (data == nullptr || size <= 0)
        return kImageFormatUnknown;
    const CodecRegistry<ImageDecoder>& registry = GetDecoderRegistry();
    for (const UTF8String& name : registry.GetOrder()) {
        std::shared_ptr<ImageDecoder> decoder;
        if (registry.Lookup(name, decoder) == 0 && decoder && decoder->CanDecode(data, size))
            return FormatOfName(name);
    }
    return kImageFormatUnknown;
}

int32_t Decode(ImageBGRA32& image, const void* data, int32_t size, int32_t format, UTF8String* error)
{
    (void)sCodecsRegistered;
    if (error != nullptr)
        error->Clear();
    // Detection comes before the check of data and size, so null data gives 21 with format 0 but 2
    // with format 3.
    if (format == kImageFormatUnknown) {
        format = DetectFormat(data, size);
        if (format == kImageFormatUnknown)
            return 21;
    }
    const char* name = GetImageFormatName(format);
    std::shared_ptr<ImageDecoder> decoder;
    if (name == nullptr || GetDecoderRegistry().Lookup(UTF8String(name), decoder) != 0 || !decoder)
        return 19;
    if (data == nullptr || size < 1 || size > kMaxEncodedDataSize)
        return 2;
    return decoder->Decode(data, size, image, error);
}

int32_t EncodeToBytes(const ImageBGRA32& image, int32_t format, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (format == kImageFormatUnknown)
        return 2;
    const char* name = GetImageFormatName(format);
    std::shared_ptr<ImageEncoder> encoder;
    if (name == nullptr || GetEncoderRegistry().Lookup(UTF8String(name), encoder) != 0 || !encoder)
        return 19;

    // An estimate of 0 or a failed allocation leaves the capacity at 0, and the encoder is still
    // called so that it chooses the code: the BMP encoder answers 2 for an image without pixels
    // and 13 when only the buffer could not be had.
    const int32_t maxSize = encoder->GetMaxEncodedSize(image);
    ByteBuffer buffer;
    int32_t capacity = 0;
    if (maxSize > 0 && buffer.Reallocate(maxSize) == 0 && buffer.SetSize(maxSize) == 0)
        capacity = maxSize;
    int32_t written = 0;
    const int32_t result = encoder->Encode(image, capacity > 0 ? buffer.GetData() : nullptr, capacity,
                                           &written, nullptr);
    if (result != 0)
        return result;
    if (written < 0 || written > capacity)
        return 3;
    const uint8_t* data = static_cast<const uint8_t*>(buffer.GetData());
    // Copies the bytes produced, not the estimate, which for JPEG is usually far larger.
    bytes.assign(data, data + written);
    return 0;
}

int32_t Encode(const ImageBGRA32& image, const char* path, int32_t format)
{
    std::vector<uint8_t> bytes;
    // Encoding finishes before the file is opened, so a failed encode leaves an existing file
    // untouched.
    const int32_t result = EncodeToBytes(image, format, bytes);
    if (result != 0)
        return result;
    if (path == nullptr)
        return 3;

    FileStream file;
    file.open(UTF8String(path), FileStream::kWrite);
    if (!file.IsOpen())
        return 3;
    const int32_t writeResult = bytes.empty() ? 0 : file.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // The file is closed even after a failed write, and a failing close counts as a failed write.
    const int32_t closeResult = file.close();
    return writeResult == 0 && closeResult == 0 ? 0 : 3;
}

} // namespace ImageEncoding
} // namespace MORV
