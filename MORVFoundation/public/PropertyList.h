#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "MORVFoundation/public/MorvError.h"

// The plain record every property list carries; its bytes cross the module
// boundary through it. Each function takes the record itself first.
struct PropertyListSuite {
    void* context; // the MORV::PropertyList
    const void* (*GetData)(PropertyListSuite* suite);
    int32_t (*GetSize)(PropertyListSuite* suite);
    // Replaces the list's content by a copy of the bytes.
    int32_t (*SetData)(PropertyListSuite* suite, const void* bytes, int32_t size);
};
static_assert(sizeof(PropertyListSuite) == 4 * sizeof(void*), "four words");

namespace MORV {

class PropertyPointer;

// A typed, self-describing container: a packed little-endian sequence of
// tagged entries (u32 tag = base | type, then the payload). Owning (default,
// copy and format constructors, SetData with copying) or a view of bytes
// someone else owns. Positions are byte offsets; -1 means no entry.
//
// Input from outside (views of the host's bytes, SetData) is never trusted:
// every length is checked against the bytes, every walk stops when it does
// not advance, nesting deeper than kMaxDepth reads as absent, and a
// malformed list reads as missing or mistyped entries.
class PropertyList {
public:
    static constexpr uint32_t kDefaultBaseTag = 0x74AE9100;
    static constexpr uint32_t kTypeMask = 63;
    static constexpr uint32_t kEndMarkerValue = 0xAAAABBBB;
    static constexpr int32_t kDefaultGrowthStep = 256;
    static constexpr int32_t kIndexThreshold = 512; // lists above this size are indexed
    static constexpr int32_t kMaxDepth = 64;

    enum EntryType : uint32_t {
        kTypeContainer = 0,
        kTypeSInt32 = 2,
        kTypeString = 4,
        kTypeKey = 5,
        kTypeBinary = 6,
        kTypeFloat64 = 8,
        kTypeEndMarker = 9,
        kTypeBool = 10,
        kTypeSInt64 = 11
    };

    PropertyList();
    PropertyList(const PropertyList& other);
    // A view of the caller's bytes (not copied, not owned; must outlive the list).
    PropertyList(const void* data, int32_t size);
    // Built from a format: names become keys; %i %d %s %j %z %b add a value,
    // "name%a%[" / "%n%[" open a container, "%]" closes it. The arguments
    // travel as C variable arguments (int, double, const char*, 64-bit
    // integer). The forwarding keeps PropertyList("k%i", 4) from being taken
    // for a view; a view of bytes held as char needs a const void* cast.
    template <class... Arguments>
    explicit PropertyList(const char* inPFormat, Arguments... arguments)
        : PropertyList(FormatTag(), inPFormat, arguments...)
    {
    }
    ~PropertyList();
    // A copy like the copy constructor.
    PropertyList& operator=(const PropertyList& other);

    // Back to a default list; refused (logged) for a view.
    void Clear();
    // Replaces the content; 2 for fewer than 4 bytes (an owned list is then
    // empty), 13 without memory.
    MorvError SetData(const void* bytes, int32_t size, bool copy);
    int32_t GetDataUsed() const { return mDataUsed; }
    const void* GetData() const { return mData; }
    uint32_t GetBaseTag() const { return mBaseTag; }
    bool OwnsData() const { return mMyData; }
    PropertyListSuite* GetSuite() { return &mSuite; }

    // Appending (throws std::runtime_error("out-of-memory") when the list
    // cannot grow; the content is kept).
    void AddKey(const char* name);
    void AddSInt32(int32_t value);
    void AddSInt32(const char* name, int32_t value);
    void AddFloat64(double value);
    void AddFloat64(const char* name, double value);
    void AddSInt64(const int64_t* value);
    void AddBool(bool value);
    void AddString(const char* text);
    void AddBinary();
    void BeginNode();
    void BeginNode(const char* name);
    void EndNode();
    // Appends key, container with a copy of list's bytes and its end marker:
    // 0, or 1 when the base tags differ (nothing written).
    int32_t SetList(const char* name, const PropertyList& list);

    // Reading.
    int32_t FindKey(const char* name, int32_t levelStart) const;
    // The same within a level whose end is known (a container's content
    // start and content end), without looking the end up.
    int32_t FindKey(const char* name, int32_t levelStart, int32_t levelEnd) const;
    bool HasKey(const char* name) const;
    int32_t CountChildren(int32_t levelStart) const;
    int32_t CountChildren(int32_t levelStart, int32_t levelEnd) const;
    int32_t GetCount() const { return CountChildren(0); }
    bool GetChildOffset(int32_t levelStart, int32_t n, int32_t& out) const;
    int32_t GetChildOffset(int32_t levelStart, int32_t n) const;
    // levelEnd -1: looked up.
    bool GetChildOffset(int32_t levelStart, int32_t levelEnd, int32_t n, int32_t& out) const;
    PropertyPointer operator[](int32_t n);
    PropertyPointer operator[](const char* key);
    // Reading through a const list (the pointer must not be written through).
    PropertyPointer operator[](int32_t n) const;
    PropertyPointer operator[](const char* key) const;

    // Typed access at an offset (a key entry there is skipped first).
    bool IsContainerAt(int32_t offset) const;
    bool IsSInt32At(int32_t offset) const;
    bool IsSInt64At(int32_t offset) const;
    bool IsFloat64At(int32_t offset) const;
    bool IsBoolAt(int32_t offset) const;
    bool IsStringAt(int32_t offset) const;
    bool IsBinaryAt(int32_t offset) const;
    bool GetSInt32At(int32_t offset, int32_t& out) const;
    bool GetSInt64At(int32_t offset, int64_t& out) const;
    bool GetFloat64At(int32_t offset, double& out) const;
    bool GetBoolAt(int32_t offset, bool& out) const;
    bool GetStringAt(int32_t offset, const char*& out) const;
    bool GetBinaryAt(int32_t offset, const void*& data, uint32_t& length) const;

    // Structure.
    // The value's offset when the entry at offset is a key, else offset.
    int32_t SkipKey(int32_t offset) const;
    // The entry behind the one at offset (a key and its value as one).
    int32_t NextEntry(int32_t offset) const;
    // Content offset and length of the container at offset (after a key).
    bool GetContainerContent(int32_t offset, int32_t& contentOffset, int32_t& length) const;
    // The container at offset takes exactly list's bytes as its content.
    bool ReplaceContainerContent(int32_t offset, const PropertyList& list);

    // Internal.
    // The names are the system's own (its log lines name them).
    void __extend_used_mem_by(int32_t n);              // NOLINT(bugprone-reserved-identifier)
    static int32_t __get_size_for_type(uint32_t type); // NOLINT(bugprone-reserved-identifier)

private:
    typedef std::map<int32_t, std::vector<int32_t>> OffsetIndex;
    struct FormatTag {};

    PropertyList(FormatTag, const char* inPFormat, ...);

    void InitDefault();
    void FreeData();
    void CopyFrom(const PropertyList& other);
    void MakeOwned();
    bool ReadU32(int64_t offset, uint32_t& out) const;
    bool IsOwnTag(uint32_t tag, uint32_t type) const { return tag == (mBaseTag | type); }
    bool TypeAt(int32_t offset, uint32_t& type) const;
    bool EntrySpan(int32_t offset, int32_t& span) const;
    bool CheckPosition(int32_t pointer) const;
    bool ValueOffset(int32_t offset, int32_t& value) const;
    bool PayloadAt(int32_t offset, uint32_t wanted, int32_t& payload, uint32_t& length) const;
    // Whether a well-formed entry of that type starts at the offset.
    bool HasTypeAt(int32_t offset, uint32_t type) const;
    bool EnclosingContainers(int32_t position, std::vector<int32_t>& containers) const;
    int32_t LevelEnd(int32_t levelStart) const;
    bool WalkToChild(int32_t levelStart, int32_t levelEnd, int32_t n, int32_t& out) const;
    bool BuildIndex(int32_t levelStart, int32_t levelEnd, int32_t depth) const;
    void AppendEntry(uint32_t type, const void* payload, int32_t payloadSize, bool lengthPrefixed);
    void InsertBytes(int32_t offset, int32_t delta);
    PropertyPointer ChildPointer(int32_t n) const;
    PropertyPointer KeyPointer(const char* key) const;

    static const void* SuiteGetData(PropertyListSuite* suite);
    static int32_t SuiteGetSize(PropertyListSuite* suite);
    static int32_t SuiteSetData(PropertyListSuite* suite, const void* bytes, int32_t size);

    uint32_t mBaseTag;
    uint8_t* mData;
    bool mMyData;
    int32_t mCapacity;
    int32_t mDataUsed;
    int32_t mGrowthStep;
    PropertyListSuite mSuite;
    mutable OffsetIndex* mOffsetIndex;
    mutable int32_t mLowestChanged;
    // The open containers at mOpenAt (the end after the last append), so
    // that appends need not walk the list; -1 when unknown.
    std::vector<int32_t> mOpenContainers;
    int32_t mOpenAt;
};

} // namespace MORV
