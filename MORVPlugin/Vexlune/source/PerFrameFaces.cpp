/*
 * Packs one frame's faces into a byte blob and unpacks such a blob again. The writer reserves the
 * full size once and fills it through a moving cursor, while the reader fetches each field at a
 * fixed offset. The order and widths of the fields must therefore match in both functions and
 * agree with the two size constants. The reader makes all its checks before it touches the output.
 */
#include "MORVPlugin/Vexlune/source/PerFrameFaces.h"

#include <cstring>

namespace MORV {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the blob is written in the machine's byte order");

namespace {

// Copies bytes instead of casting the pointer because the packed fields are not aligned: the first
// face's angle starts at 12 + 16 = 28, which is no multiple of 8.
template <class T>
T ReadField(const uint8_t* bytes, int64_t offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

template <class T>
void AppendField(uint8_t*& cursor, T value)
{
    std::memcpy(cursor, &value, sizeof(T));
    cursor += sizeof(T);
}

} // namespace

MorvError WriteFrameFaces(const PerFrameFaces& frame, ByteBuffer& blob)
{
    blob.Reset();
    // Keeps the int32 size below from overflowing: 59652323 faces give 2147483640 bytes, and one
    // more would pass INT32_MAX.
    if (frame.faces.size() > static_cast<size_t>(kFrameBlobMaxFaces))
        return kMorvBadArgument;
    const int32_t count = static_cast<int32_t>(frame.faces.size());
    const int32_t size = kFrameBlobHeaderSize + kFrameBlobFaceSize * count;

    // Room for the whole blob at once, then the fields one after the other.
    const MorvError grown = blob.Append(nullptr, size);
    if (grown != kMorvSuccess) {
        blob.Reset();
        return grown;
    }
    uint8_t* cursor = blob.GetData();
    AppendField<double>(cursor, frame.time.ToSeconds());
    AppendField<int32_t>(cursor, count);
    for (const FaceRect& face : frame.faces) {
        AppendField<int32_t>(cursor, face.blx);
        AppendField<int32_t>(cursor, face.bly);
        AppendField<int32_t>(cursor, face.trx);
        AppendField<int32_t>(cursor, face.try_);
        AppendField<double>(cursor, face.angle);
        AppendField<double>(cursor, face.confidence);
        AppendField<int32_t>(cursor, face.detectorID);
    }
    return kMorvSuccess;
}

bool ReadFrameFaces(PerFrameFaces& out, const ByteBuffer& blob)
{
    const uint8_t* bytes = blob.GetData();
    const int64_t size = blob.GetSize();
    if (bytes == nullptr || size < kFrameBlobHeaderSize)
        return false;
    const int32_t count = ReadField<int32_t>(bytes, 8);
    // The product is formed in 64 bits, so a huge stored count cannot wrap and pass. Two faces
    // need 84 bytes; surplus bytes are accepted and ignored.
    if (count < 0 || size < kFrameBlobHeaderSize + int64_t(kFrameBlobFaceSize) * count)
        return false;
    const RationalTime time = RationalTime::FromSeconds(ReadField<double>(bytes, 0));
    if (time.IsInvalid())
        return false;

    out.time = time;
    out.faces.resize(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        const int64_t at = kFrameBlobHeaderSize + int64_t(kFrameBlobFaceSize) * k;
        FaceRect& face = out.faces[static_cast<size_t>(k)];
        face.blx = ReadField<int32_t>(bytes, at);
        face.bly = ReadField<int32_t>(bytes, at + 4);
        face.trx = ReadField<int32_t>(bytes, at + 8);
        face.try_ = ReadField<int32_t>(bytes, at + 12);
        face.angle = ReadField<double>(bytes, at + 16);
        face.confidence = ReadField<double>(bytes, at + 24);
        face.detectorID = ReadField<int32_t>(bytes, at + 32);
    }
    return true;
}

} // namespace MORV
