/*
 * Turns fuzz input into values, temporary files and property-list records, and reads back what the
 * module answers. A target's decisions come out of one ByteReader in call order, so the same input
 * replays the same run, and an added or dropped read shifts the meaning of every byte after it.
 * Temporary paths are collected in one process-wide list that an exit handler empties from disk.
 * Walking an answer touches its entries, so that a malformed list shows up while it is read.
 */
#include "FuzzSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/public/PropertyPointer.h"
#include "MORVPlugin/api/source/PluginAPI.h"

namespace VexluneFuzz {

uint8_t ByteReader::U8()
{
    return mAt < mSize ? mData[mAt++] : 0;
}

uint16_t ByteReader::U16()
{
    // Read in its own statement because the operands of | have no fixed order; the first byte must
    // be the low one. Bytes 34 12 give 0x1234, and a lone 34 gives 0x0034.
    const uint16_t low = U8();
    return static_cast<uint16_t>(low | (U8() << 8));
}

uint32_t ByteReader::U32()
{
    const uint32_t low = U16();
    return low | (static_cast<uint32_t>(U16()) << 16);
}

double ByteReader::Float64()
{
    uint64_t bits = U32();
    bits |= static_cast<uint64_t>(U32()) << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::vector<uint8_t> ByteReader::Bytes(size_t n)
{
    // Clamping first keeps mAt at or below mSize; otherwise Remaining() would wrap round to a huge
    // size.
    if (n > Remaining())
        n = Remaining();
    std::vector<uint8_t> out(mData + mAt, mData + mAt + n);
    mAt += n;
    return out;
}

namespace {

// The files of this process, removed when it ends.
std::vector<std::string>& MadePaths()
{
    // Never deleted, so the list still exists when the exit handler runs, whatever the order of
    // static destruction.
    static std::vector<std::string>* paths = new std::vector<std::string>;
    return *paths;
}

void RemoveMadePaths()
{
    for (const std::string& path : MadePaths())
        std::remove(path.c_str());
}

} // namespace

std::string TempPath(const char* name)
{
    // The process id in the name keeps fuzzers running side by side from overwriting each other's
    // files.
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string path = std::string(folder) + "/vexlune-fuzz-" + std::to_string(getpid()) + "-" + name;
    std::vector<std::string>& made = MadePaths();
    if (std::find(made.begin(), made.end(), path) == made.end()) {
        if (made.empty())
            std::atexit(&RemoveMadePaths);
        made.push_back(path);
    }
    return path;
}

bool WriteFile(const std::string& path, const void* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    // fclose comes first so the file is closed even after a short write; it also reports errors
    // from flushing buffered bytes.
    return std::fclose(file) == 0 && written;
}

// The suite's context points at this object, so the object must stay in place and alive while a
// suite is in use.
RawList::RawList(std::vector<uint8_t> bytes) : mBytes(std::move(bytes)), mSuite{this, &GetData, &GetSize, &SetData} {}

const void* RawList::GetData(PropertyListSuite* suite)
{
    RawList* self = static_cast<RawList*>(suite->context);
    return self->mBytes.empty() ? nullptr : self->mBytes.data();
}

int32_t RawList::GetSize(PropertyListSuite* suite)
{
    return static_cast<int32_t>(static_cast<RawList*>(suite->context)->mBytes.size());
}

int32_t RawList::SetData(PropertyListSuite* suite, const void* bytes, int32_t size)
{
    RawList* self = static_cast<RawList*>(suite->context);
    if (bytes == nullptr || size < 0)
        return 2;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    self->mBytes.assign(p, p + size);
    return 0;
}

namespace {

bool Verbose()
{
    static const bool verbose = std::getenv("VEXLUNE_FUZZ_VERBOSE") != nullptr;
    return verbose;
}

int32_t DropEntry(LogProcessorSuite*, const MORV::LogEntry* entry)
{
    if (Verbose() && entry != nullptr)
        std::fprintf(stderr, "log %u: %s\n", entry->mLevel, entry->mMessage);
    return 0;
}

LogProcessorSuite sDropAll{nullptr, &DropEntry};

LogProcessorSuite* GetDropAll()
{
    return &sDropAll;
}

void Walk(const MORV::PropertyList& list, int depth)
{
    const int32_t count = list.GetCount();
    // The count comes from the list's own bytes, so the cap bounds the work for each list.
    for (int32_t i = 0; i < count && i < 100000; ++i) {
        const MORV::PropertyPointer entry = list[i];
        int32_t number = 0;
        // The volatile store keeps the compiler from dropping the reads.
        volatile bool read = entry.GetSInt32(number) || entry.GetString() != nullptr;
        (void)read;
        MORV::PropertyList child;
        if (depth < 64 && entry.GetNodeContentShallow(child))
            Walk(child, depth + 1);
    }
}

} // namespace

void InitialiseModule()
{
    static const bool initialised = [] {
        // Registered before initialising, so entries logged during start-up are dropped too.
        WPluginSetGetLogProcessorSuiteCallback_1(&GetDropAll);
        WPluginInitialize_1(nullptr);
        return true;
    }();
    (void)initialised;
}

void WalkList(const void* data, int32_t size)
{
    if (data == nullptr || size <= 0)
        return;
    const MORV::PropertyList list(data, size);
    Walk(list, 0);
}

void Report(const char* what, int32_t answer, int32_t resultSize)
{
    if (Verbose())
        std::fprintf(stderr, "%s: answer %d, %d result bytes\n", what, answer, resultSize);
}

int32_t EdgeInt(ByteReader& in)
{
    static const int32_t kEdges[] = {0, 1, -1, 2, 3, 24, 64, 255, 4096, 65535, 1 << 20, 1 << 30,
                                     std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};
    const uint8_t pick = in.U8();
    // Half of the picks land here and give -8 to 55: 70 gives 6 - 8 = -2. Exhausted input reads as
    // 0 and gives -8.
    if (pick < 128)
        return static_cast<int32_t>(pick % 64) - 8;
    // With 14 edges, pick 128 selects index 2, which is -1.
    if (pick < 192)
        return kEdges[pick % (sizeof kEdges / sizeof kEdges[0])];
    return static_cast<int32_t>(in.U32());
}

double EdgeDouble(ByteReader& in)
{
    static const double kEdges[] = {0.0, -0.0, 1.0, -1.0, 0.5, 45.0, 90.0, 360.0, 1e-310, 1e308, -1e308,
                                    std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity()};
    const uint8_t pick = in.U8();
    // The same split in half steps, -4.0 to 27.5.
    if (pick < 128)
        return static_cast<double>(static_cast<int32_t>(pick % 64) - 8) * 0.5;
    if (pick < 192)
        return kEdges[pick % (sizeof kEdges / sizeof kEdges[0])];
    // Any bit pattern can come out, NaNs and infinities included.
    return in.Float64();
}

} // namespace VexluneFuzz
