// Pieces the fuzz targets share: a reader that takes values from the input bytes (zeros once
// they run out), files for the readers that take a path, a host-side property-list record over
// raw bytes, and the module set up as a host sets it up (its log entries discarded).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "MORVFoundation/public/PropertyList.h"

namespace VexluneFuzz {

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : mData(data), mSize(size), mAt(0) {}

    size_t Remaining() const { return mSize - mAt; }
    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    double Float64();
    // n bytes (fewer when the input ends).
    std::vector<uint8_t> Bytes(size_t n);
    // A chunk: a 16-bit length, then that many bytes.
    std::vector<uint8_t> Chunk() { return Bytes(U16()); }
    std::vector<uint8_t> Rest() { return Bytes(Remaining()); }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mAt;
};

// A path of this process for a file a target writes; the same path on every call with the
// same name. The files are removed when the process ends normally.
std::string TempPath(const char* name);
bool WriteFile(const std::string& path, const void* data, size_t size);

// The record a host hands over for a list it holds as raw bytes.
class RawList {
public:
    explicit RawList(std::vector<uint8_t> bytes);
    PropertyListSuite* Suite() { return &mSuite; }

private:
    static const void* GetData(PropertyListSuite* suite);
    static int32_t GetSize(PropertyListSuite* suite);
    static int32_t SetData(PropertyListSuite* suite, const void* bytes, int32_t size);

    std::vector<uint8_t> mBytes;
    PropertyListSuite mSuite;
};

// Loads the module's objects as a host would, once per process: its log entries go to a host
// processor that drops them, and the plug-ins are initialised.
void InitialiseModule();

// Reads every entry of a list the module answered (as a host reading a result does).
void WalkList(const void* data, int32_t size);

// With VEXLUNE_FUZZ_VERBOSE set, one line to stderr per request: what answered what.
void Report(const char* what, int32_t answer, int32_t resultSize);

// An interesting number: most inputs give a small value, some an edge.
int32_t EdgeInt(ByteReader& in);
double EdgeDouble(ByteReader& in);

} // namespace VexluneFuzz
