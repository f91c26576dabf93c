/*
 * Drives the JPEG library between memory blocks and BGRA pixels, with its errors turned into
 * return codes. Decoding takes three calls that share one heap record: the header call creates it,
 * the pixel call continues from where the header ended, and the release call frees it. Encoding
 * does everything in one call. A fatal library error jumps back to the setjmp of the running
 * function, while a warning only sets a status that decoding later treats as failure. Custom
 * source and destination managers move the compressed bytes in blocks of 4096.
 */
#include "MORVImageEncoding/source/encodings/jpeg/JpegLibWrapper.h"

#include "MORVImageEncoding/source/DecodeLimits.h"
#include "MORVImageEncoding/source/EncodingLog.h"

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

// The functions below that call setjmp keep no objects with destructors alive, and every value
// they need after a jump lives in heap records whose addresses do not change.

namespace MORV {
namespace ImageEncoding {
namespace JpegLibWrapper {

namespace {

const char* const kSourceFile = "JpegLibWrapper.cpp";
const int kErrorExitLine = 94;
const int kOutputMessageLine = 114;
const int32_t kBlockSize = 4096;
const JOCTET kMarkerPrefix = 0xFF;
const JOCTET kStartOfImage = 0xD8;
// Progressive files of real pictures have about ten scans; every scan makes the library pass over
// the whole coefficient buffer again, so a file of thousands of tiny scans costs time without end.
const int kMaxScans = 500;
// Huffman coding spends at least one bit on each 8 x 8 block of the full-resolution component
// (its DC difference); a header claiming more blocks than the file's bits (plus a little) is
// refused before the library takes memory for them.
const uint64_t kBlockSlack = 4096;

struct ErrorManager {
    // Must stay the first member: the library knows only the address of pub, and the hooks cast it
    // back to the whole record.
    jpeg_error_mgr pub;
    jmp_buf jump;
    // 0 until the library outputs a message, then -1; nothing resets it during the life of the
    // record.
    int32_t status;
};

// The library does not expect error_exit to return, so control leaves by longjmp. The jump target
// must belong to a function still running, which is why each function that calls into decoding or
// encoding sets its own.
void ErrorExit(j_common_ptr cinfo)
{
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    LogEncodingMessage(2, 4, "%s", message, kSourceFile, kErrorExitLine);
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// The library's default message handling sends its corrupt-data warnings here. The library carries
// on after them, so the status is the only trace they leave for the callers.
void OutputMessage(j_common_ptr cinfo)
{
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    LogEncodingMessage(8, 1, "%s", message, kSourceFile, kOutputMessageLine);
    reinterpret_cast<ErrorManager*>(cinfo->err)->status = -1;
}

void InstallHooks(ErrorManager* err)
{
    // Fills in the whole default table, so it has to run before the two hooks replace their
    // entries.
    jpeg_std_error(&err->pub);
    err->pub.error_exit = ErrorExit;
    err->pub.output_message = OutputMessage;
    err->status = 0;
}

bool StartsWithSOI(const void* data, int32_t size)
{
    const JOCTET* bytes = static_cast<const JOCTET*>(data);
    return data != nullptr && size >= 2 && bytes[0] == kMarkerPrefix && bytes[1] == kStartOfImage;
}

// ---- JpegMemorySource ----

struct JpegMemorySource {
    // First member for the same reason as in ErrorManager: cinfo->src is cast back to this struct.
    jpeg_source_mgr pub;
    const JOCTET* data;
    JOCTET* buffer;
    // Tells an input that gave no bytes at all, an error, from one that ended early, a warning.
    boolean startOfFile;
    // Counts the bytes copied into the block buffer, which may be ahead of what the library has
    // consumed.
    int32_t position;
    int32_t size;
};

void SourceInit(j_decompress_ptr cinfo)
{
    reinterpret_cast<JpegMemorySource*>(cinfo->src)->startOfFile = TRUE;
}

boolean SourceFill(j_decompress_ptr cinfo)
{
    JpegMemorySource* src = reinterpret_cast<JpegMemorySource*>(cinfo->src);
    // An input of 5000 bytes is delivered as 4096, then 904, and after that as made-up end
    // markers.
    int32_t count = src->size - src->position;
    if (count > kBlockSize)
        count = kBlockSize;
    if (count > 0) {
        std::memcpy(src->buffer, src->data + src->position, static_cast<size_t>(count));
        src->position += count;
    } else {
        if (src->startOfFile)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        // The warning marks the decode as failed through OutputMessage; the end-of-image marker
        // stored next lets the library come to an end instead of asking for more data.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = kMarkerPrefix;
        src->buffer[1] = JPEG_EOI;
        count = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = static_cast<size_t>(count);
    src->startOfFile = FALSE;
    return TRUE;
}

void SourceSkip(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    JpegMemorySource* src = reinterpret_cast<JpegMemorySource*>(cinfo->src);
    // To skip 5000 bytes with 1000 buffered, 4000 remain after the first round; the refill brings
    // up to 4096 bytes, and a full block leaves 96 unread.
    while (static_cast<unsigned long>(count) > src->pub.bytes_in_buffer) {
        count -= static_cast<long>(src->pub.bytes_in_buffer);
        SourceFill(cinfo);
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

// Nothing to release: the source and its buffer lie in the library's permanent pool and go when
// the library object is destroyed.
void SourceTerm(j_decompress_ptr) {}

void AttachMemorySource(j_decompress_ptr cinfo, const void* data, int32_t size)
{
    if (cinfo->src == nullptr) {
        JpegMemorySource* src = static_cast<JpegMemorySource*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegMemorySource)));
        src->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kBlockSize));
        cinfo->src = &src->pub;
    }
    JpegMemorySource* src = reinterpret_cast<JpegMemorySource*>(cinfo->src);
    src->pub.init_source = SourceInit;
    src->pub.fill_input_buffer = SourceFill;
    src->pub.skip_input_data = SourceSkip;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = SourceTerm;
    // An empty buffer makes the library call SourceFill for its first byte.
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    // Only the pointer is kept, so the encoded data must stay alive until decoding is over.
    src->data = static_cast<const JOCTET*>(data);
    src->startOfFile = TRUE;
    src->position = 0;
    src->size = size;
}

// ---- JpegMemoryDestination ----

struct JpegMemoryDestination {
    // First member, because cinfo->dest is cast back to this struct.
    jpeg_destination_mgr pub;
    JOCTET* out;
    int32_t position;
    int32_t capacity;
    // This and overflow point into the EncodeState, where Encode reads the totals after the
    // library is done.
    int32_t* written;
    int32_t* overflow;
    JOCTET* buffer;
};

// Stores n bytes of the block buffer in the caller's buffer when they fit, else counts them as
// overflow.
void DestinationStore(JpegMemoryDestination* dest, int32_t n)
{
    // A block is stored whole or not at all. With a capacity of 5000 the first 4096 bytes fit, and
    // a second full block would reach 8192 and is only counted. The sum is taken in 64 bits so
    // that it cannot wrap.
    if (static_cast<int64_t>(dest->position) + n <= dest->capacity) {
        std::memcpy(dest->out + dest->position, dest->buffer, static_cast<size_t>(n));
        dest->position += n;
        *dest->written += n;
    } else {
        // saturating: the count only has to stay positive
        *dest->overflow = *dest->overflow > INT32_MAX - n ? INT32_MAX : *dest->overflow + n;
    }
}

void DestinationInit(j_compress_ptr cinfo)
{
    JpegMemoryDestination* dest = reinterpret_cast<JpegMemoryDestination*>(cinfo->dest);
    // The image pool is emptied when the compression finishes or the object is destroyed, so the
    // block needs no release of its own.
    dest->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kBlockSize));
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kBlockSize;
}

boolean DestinationEmpty(j_compress_ptr cinfo)
{
    JpegMemoryDestination* dest = reinterpret_cast<JpegMemoryDestination*>(cinfo->dest);
    // The library calls this when the block is full and expects all of it to be taken, whatever
    // free_in_buffer says. TRUE is returned even on overflow, so the encode runs on and the whole
    // excess is counted.
    DestinationStore(dest, kBlockSize);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kBlockSize;
    return TRUE;
}

void DestinationTerm(j_compress_ptr cinfo)
{
    JpegMemoryDestination* dest = reinterpret_cast<JpegMemoryDestination*>(cinfo->dest);
    // The last block is usually partial: with 3596 bytes free, 500 are left to store.
    const int32_t n = kBlockSize - static_cast<int32_t>(dest->pub.free_in_buffer);
    if (n > 0)
        DestinationStore(dest, n);
}

void AttachMemoryDestination(j_compress_ptr cinfo, void* buffer, int32_t capacity, int32_t* written,
                             int32_t* overflow)
{
    if (cinfo->dest == nullptr) {
        cinfo->dest = static_cast<jpeg_destination_mgr*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegMemoryDestination)));
    }
    JpegMemoryDestination* dest = reinterpret_cast<JpegMemoryDestination*>(cinfo->dest);
    dest->pub.init_destination = DestinationInit;
    dest->pub.empty_output_buffer = DestinationEmpty;
    dest->pub.term_destination = DestinationTerm;
    dest->out = static_cast<JOCTET*>(buffer);
    dest->position = 0;
    // A null buffer counts as capacity 0, so nothing is stored and all output is counted as
    // overflow.
    dest->capacity = buffer != nullptr && capacity > 0 ? capacity : 0;
    dest->written = written;
    dest->overflow = overflow;
    dest->buffer = nullptr;
}

// ---- per-call records ----

struct DecodeState {
    // Holds pointers to err and progress in this same record, so the record must not be copied or
    // moved while the library object lives.
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
};

// Called by the library while it reads the input: ends a decode whose scans run past the limit
// the way a library error does.
void LimitScans(j_common_ptr cinfo)
{
    // Scan 500 still passes and scan 501 ends the decode.
    if (!cinfo->is_decompressor ||
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxScans)
        return;
    LogEncodingMessage(2, 4, "%s", "JPEG refused: more than 500 scans", kSourceFile, __LINE__);
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

struct EncodeState {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    int32_t written;
    int32_t overflow;
    // One RGB line of the picture, allocated and freed by Encode outside the library's pools.
    JSAMPLE* row;
};

uint8_t ScaleByBlack(JSAMPLE value, JSAMPLE black)
{
    // Black 255 keeps the value and black 0 gives 0; 200 with black 128 gives 25600 / 255 = 100,
    // rounded down.
    return static_cast<uint8_t>(static_cast<unsigned>(value) * static_cast<unsigned>(black) / 255u);
}

} // namespace

int ReadHeader(const void* data, int32_t size, uint32_t* width, uint32_t* height, uint32_t* pitch,
               void** state)
{
    if (!StartsWithSOI(data, size) || width == nullptr || height == nullptr || pitch == nullptr ||
        state == nullptr)
        return -1;
    // Zeroed memory matters: if creating the library object fails early, the destroy call in the
    // error path finds a null memory manager and does nothing.
    DecodeState* const decode = static_cast<DecodeState*>(std::calloc(1, sizeof(DecodeState)));
    if (decode == nullptr)
        return -1;
    // The error manager must be in place before the create call, which can already report errors
    // through it.
    decode->cinfo.err = &decode->err.pub;
    InstallHooks(&decode->err);
    if (setjmp(decode->err.jump)) {
        jpeg_destroy_decompress(&decode->cinfo);
        std::free(decode);
        return -1;
    }
    jpeg_create_decompress(&decode->cinfo);
    // Set after the create call, because that call clears the library struct apart from a few
    // fields such as err.
    decode->progress.progress_monitor = LimitScans;
    decode->cinfo.progress = &decode->progress;
    AttachMemorySource(&decode->cinfo, data, size);
    if (jpeg_read_header(&decode->cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&decode->cinfo);
        std::free(decode);
        return -1;
    }
    // Partial blocks count as whole ones. A 640 x 480 image has 80 x 60 = 4800 blocks, so 88 bytes
    // of data (704 bits + 4096) just pass and 87 are refused.
    const uint64_t blocks = (static_cast<uint64_t>(decode->cinfo.image_width) + 7u) / 8u *
                            ((static_cast<uint64_t>(decode->cinfo.image_height) + 7u) / 8u);
    // An image above the decoded-pixel limit is refused by the caller from its size alone.
    const bool withinLimit = WithinDecodedPixelLimit(decode->cinfo.image_width, decode->cinfo.image_height);
    if (decode->cinfo.arith_code || (withinLimit && blocks > static_cast<uint64_t>(size) * 8u + kBlockSlack)) {
        // Arithmetic coding is refused as the older library did: its blocks cost next to nothing,
        // so a few bytes could claim any image.
        LogEncodingMessage(2, 4, "JPEG refused: %s",
                           decode->cinfo.arith_code ? "arithmetic coding" : "more blocks than the file's bytes can hold",
                           kSourceFile, __LINE__);
        jpeg_destroy_decompress(&decode->cinfo);
        std::free(decode);
        return -1;
    }
    // The output settings follow jpeg_read_header because that call sets them to defaults.
    decode->cinfo.quantize_colors = FALSE;
    // The library turns YCCK into CMYK but offers no conversion from there to RGB, so Decode does
    // that step itself.
    if (decode->cinfo.jpeg_color_space == JCS_CMYK || decode->cinfo.jpeg_color_space == JCS_YCCK)
        decode->cinfo.out_color_space = JCS_CMYK;
    else
        decode->cinfo.out_color_space = JCS_RGB;
    *width = decode->cinfo.image_width;
    *height = decode->cinfo.image_height;
    *pitch = decode->cinfo.image_width * 4u; // the library caps dimensions at 65500
    *state = decode;
    // After a warning this is -1 although the state has been handed out, so the caller must
    // release the state on failure too.
    return decode->err.status;
}

int Decode(const void* data, int32_t size, void* pixels, int32_t bufferSize, void* state)
{
    DecodeState* const decode = static_cast<DecodeState*>(state);
    // The data is only checked here; the library goes on reading through the pointer that
    // ReadHeader attached.
    if (!StartsWithSOI(data, size) || decode == nullptr || pixels == nullptr)
        return -1;
    // The jump target set by ReadHeader died when that function returned, so a new one is needed
    // before any library call.
    if (setjmp(decode->err.jump))
        return -1; // the release of the state destroys the library object
    j_decompress_ptr cinfo = &decode->cinfo;
    if (!jpeg_start_decompress(cinfo) || decode->err.status != 0)
        return -1;
    const bool cmyk = cinfo->out_color_space == JCS_CMYK;
    // The loops below step three or four samples per pixel and rely on this count.
    if (cinfo->output_components != (cmyk ? 4 : 3))
        return -1;
    JSAMPARRAY sample = (*cinfo->mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
        cinfo->output_width * static_cast<JDIMENSION>(cinfo->output_components), 1);
    const uint64_t rowBytes = static_cast<uint64_t>(cinfo->image_width) * 4u;
    // A 100 x 50 image needs 50 x 400 = 20000 bytes. The width test keeps the column loops within
    // the sample row.
    if (bufferSize < 0 || static_cast<uint64_t>(cinfo->output_height) * rowBytes >
                              static_cast<uint64_t>(bufferSize) ||
        cinfo->output_width < cinfo->image_width)
        return -2;
    uint8_t* const image = static_cast<uint8_t*>(pixels);
    const JDIMENSION columns = cinfo->image_width;
    while (cinfo->output_scanline < cinfo->output_height) {
        // Taken before the read, which advances output_scanline.
        const JDIMENSION k = cinfo->output_scanline;
        // A warning already decides the answer: the rest is not decoded (a few hundred bytes cut
        // short must not cost a gigabyte of made-up rows).
        if (jpeg_read_scanlines(cinfo, sample, 1) != 1 || decode->err.status != 0)
            return -1;
        uint8_t* out = image + static_cast<uint64_t>(cinfo->output_height - 1 - k) * rowBytes;
        const JSAMPLE* in = sample[0];
        if (cmyk) {
            for (JDIMENSION x = 0; x < columns; ++x, in += 4, out += 4) {
                // The samples are taken as inverted ink, 255 meaning none, so yellow gives blue,
                // magenta green and cyan red, each darkened by black.
                out[0] = ScaleByBlack(in[2], in[3]);
                out[1] = ScaleByBlack(in[1], in[3]);
                out[2] = ScaleByBlack(in[0], in[3]);
                out[3] = 255;
            }
        } else {
            for (JDIMENSION x = 0; x < columns; ++x, in += 3, out += 4) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = 255;
            }
        }
    }
    // Finishing reads on to the end marker and can still raise a warning, so the status is tested
    // afterwards.
    const boolean finished = jpeg_finish_decompress(cinfo);
    // Only the library object goes here; the record stays for ReleaseState, whose second destroy
    // finds a null memory manager and does nothing.
    jpeg_destroy_decompress(cinfo);
    return finished && decode->err.status == 0 ? 0 : -1;
}

void ReleaseState(void** state)
{
    if (state == nullptr || *state == nullptr)
        return;
    DecodeState* decode = static_cast<DecodeState*>(*state);
    jpeg_destroy_decompress(&decode->cinfo);
    std::free(decode);
    *state = nullptr;
}

int Encode(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes, bool bottomUp,
           int quality, void* buffer, int32_t capacity, int32_t* written)
{
    if (written != nullptr)
        *written = 0;
    // Rows may be longer than width x 4 but not shorter, which also rules out a negative rowBytes.
    if (pixels == nullptr || width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION ||
        height > JPEG_MAX_DIMENSION || static_cast<int64_t>(rowBytes) < static_cast<int64_t>(width) * 4)
        return -1;
    EncodeState* const encode = static_cast<EncodeState*>(std::calloc(1, sizeof(EncodeState)));
    if (encode == nullptr)
        return -1;
    encode->row = static_cast<JSAMPLE*>(std::malloc(static_cast<size_t>(width) * 3 + 1));
    if (encode->row == nullptr) {
        std::free(encode);
        return -1;
    }
    encode->cinfo.err = &encode->err.pub;
    InstallHooks(&encode->err);
    if (setjmp(encode->err.jump)) {
        std::free(encode->row);
        jpeg_destroy_compress(&encode->cinfo);
        std::free(encode);
        return -1;
    }
    j_compress_ptr cinfo = &encode->cinfo;
    jpeg_create_compress(cinfo);
    AttachMemoryDestination(cinfo, buffer, capacity, &encode->written, &encode->overflow);
    cinfo->image_width = static_cast<JDIMENSION>(width);
    cinfo->image_height = static_cast<JDIMENSION>(height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; they include a quality, so the
    // wanted one is set after them.
    jpeg_set_defaults(cinfo);
    // TRUE keeps the quantisation values within the 255 that baseline JPEG allows.
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    JSAMPROW rows[1] = {encode->row};
    for (int32_t k = 0; k < height; ++k) {
        // JPEG takes the top row first: for a bottom-up image of height 3 the rows are read as 2,
        // 1, 0.
        const int32_t y = bottomUp ? height - 1 - k : k;
        const uint8_t* in = pixels + static_cast<int64_t>(y) * rowBytes;
        JSAMPLE* out = encode->row;
        for (int32_t x = 0; x < width; ++x, in += 4, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        jpeg_write_scanlines(cinfo, rows, 1);
    }
    // Flushes the last partial block through DestinationTerm, so written and overflow are final
    // only after this call.
    jpeg_finish_compress(cinfo);
    std::free(encode->row);
    jpeg_destroy_compress(cinfo);
    // Both totals are read before the record that holds them is freed.
    const int32_t overflow = encode->overflow;
    if (written != nullptr)
        *written = encode->written;
    std::free(encode);
    return overflow > 0 ? overflow : 0;
}

} // namespace JpegLibWrapper
} // namespace ImageEncoding
} // namespace MORV
