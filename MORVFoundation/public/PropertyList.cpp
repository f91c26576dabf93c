/*
 * Holds the storage, bounds-checked reading and structure walking of a packed list of tagged
 * entries. A list either owns a pooled block or views foreign bytes, and mMyData decides which, so
 * it must change together with mData. Reads go from ReadU32 through EntrySpan, which measures an
 * entry, to PayloadAt, which hands out a payload only after its type and extent are checked.
 * Replacing the content also drops the offset index and the open-container record, since both
 * describe positions in the old bytes. The suite functions offer the same data through plain
 * function pointers.
 */
#include "MORVFoundation/public/PropertyList.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/public/ByteBuffer.h"
#include "MORVFoundation/public/PropertyListBytes.h"

namespace MORV {

using namespace PropertyListBytes;

[[noreturn]] void PropertyListBytes::OutOfMemory()
{
    MORV_LOG_ERROR(kModule, "Out of memory in PropertyList::__extend_used_mem_by");
    throw std::runtime_error("out-of-memory");
}

uint8_t* PropertyListBytes::AllocateBlock(int64_t request, uint32_t& granted)
{
    // The size is tested in 64 bits before it is narrowed. Callers never see null: failure throws.
    uint8_t* block = request <= INT32_MAX
                         ? static_cast<uint8_t*>(AllocatePooled(static_cast<uint32_t>(request), granted))
                         : nullptr;
    if (block == nullptr)
        OutOfMemory();
    return block;
}

// Construction and content.

void PropertyList::InitDefault()
{
    // Only overwrites the fields and frees nothing, so a block or index held before must be
    // released first, as Clear does.
    mBaseTag = kDefaultBaseTag;
    mData = nullptr;
    mMyData = true;
    mCapacity = 0;
    mDataUsed = 0;
    mGrowthStep = kDefaultGrowthStep;
    // The record points back at this very object, so it must never be copied or swapped between
    // lists; assignment leaves it alone.
    mSuite.context = this;
    mSuite.GetData = &PropertyList::SuiteGetData;
    mSuite.GetSize = &PropertyList::SuiteGetSize;
    mSuite.SetData = &PropertyList::SuiteSetData;
    mOffsetIndex = nullptr;
    mLowestChanged = -1;
    mOpenContainers.clear();
    mOpenAt = -1;
}

PropertyList::PropertyList()
{
    InitDefault();
}

PropertyList::PropertyList(const PropertyList& other)
{
    InitDefault();
    CopyFrom(other);
}

PropertyList::PropertyList(const void* data, int32_t size)
{
    InitDefault();
    // Null bytes or a negative size make an empty view.
    if (data == nullptr || size < 0)
        size = 0;
    mData = static_cast<uint8_t*>(const_cast<void*>(data));
    mMyData = false;
    mCapacity = size;
    mDataUsed = size;
    // The base is taken from the first tag; with fewer than 4 bytes the default base stays.
    if (data != nullptr && size >= 4)
        mBaseTag = LoadU32(mData) & ~kTypeMask;
}

PropertyList::~PropertyList()
{
    FreeData();
    delete mOffsetIndex;
}

PropertyList& PropertyList::operator=(const PropertyList& other)
{
    if (this != &other) {
        // The copy is made first, so running out of memory throws with this list unchanged. After
        // the swaps the temporary holds the old block and index, and its destructor releases them.
        PropertyList copy(other);
        std::swap(mBaseTag, copy.mBaseTag);
        std::swap(mData, copy.mData);
        std::swap(mMyData, copy.mMyData);
        std::swap(mCapacity, copy.mCapacity);
        std::swap(mDataUsed, copy.mDataUsed);
        std::swap(mGrowthStep, copy.mGrowthStep);
        std::swap(mOffsetIndex, copy.mOffsetIndex);
        std::swap(mLowestChanged, copy.mLowestChanged);
        mOpenContainers.clear();
        mOpenAt = -1;
    }
    return *this;
}

void PropertyList::FreeData()
{
    if (mMyData && mData != nullptr)
        FreePooled(mData);
    // A view keeps its pointer and sizes here, because the bytes belong to someone else.
    if (mMyData) {
        mData = nullptr;
        mCapacity = 0;
        mDataUsed = 0;
    }
}

void PropertyList::CopyFrom(const PropertyList& other)
{
    mBaseTag = other.mBaseTag;
    uint32_t granted = 0;
    // Expects a list without a block, since the old pointer is overwritten. Even an empty source
    // gets 256 bytes; 300 used bytes get 512. The index is not copied.
    uint8_t* block = AllocateBlock(std::max(other.mDataUsed, kDefaultGrowthStep), granted);
    if (other.mDataUsed > 0)
        std::memcpy(block, other.mData, static_cast<size_t>(other.mDataUsed));
    mData = block;
    mMyData = true;
    mCapacity = static_cast<int32_t>(granted);
    mDataUsed = other.mDataUsed;
}

// Gives a view its own block. The bytes and their offsets stay the same, so existing positions
// remain valid; the foreign block is not freed.
void PropertyList::MakeOwned()
{
    if (mMyData)
        return;
    uint32_t granted = 0;
    uint8_t* block = AllocateBlock(std::max(mDataUsed, kDefaultGrowthStep), granted);
    if (mDataUsed > 0)
        std::memcpy(block, mData, static_cast<size_t>(mDataUsed));
    mData = block;
    mMyData = true;
    mCapacity = static_cast<int32_t>(granted);
}

void PropertyList::Clear()
{
    if (!mMyData) {
        MORV_ASSERT_IN(kModule, mMyData);
        return;
    }
    FreeData();
    delete mOffsetIndex;
    InitDefault();
}

MorvError PropertyList::SetData(const void* bytes, int32_t size, bool copy)
{
    mOpenContainers.clear();
    mOpenAt = -1;
    // An owned list is emptied before the arguments are checked, while a view survives a rejected
    // call with its bytes and index intact.
    if (mMyData) {
        FreeData();
        delete mOffsetIndex;
        mOffsetIndex = nullptr;
        mLowestChanged = -1;
    }
    if (size < 4 || bytes == nullptr)
        return kMorvBadArgument;
    delete mOffsetIndex;
    mOffsetIndex = nullptr;
    mLowestChanged = -1;
    if (copy) {
        uint32_t granted = 0;
        uint8_t* block =
            static_cast<uint8_t*>(AllocatePooled(static_cast<uint32_t>(std::max(size, mGrowthStep)), granted));
        if (block == nullptr) {
            // An owned list is already empty here. A view lets go of the foreign bytes and becomes
            // an empty owning list, so both end in the same state.
            if (!mMyData) {
                mData = nullptr;
                mCapacity = 0;
                mDataUsed = 0;
                mMyData = true;
            }
            return kMorvOutOfMemory;
        }
        std::memcpy(block, bytes, static_cast<size_t>(size));
        mData = block;
        mMyData = true;
        mCapacity = static_cast<int32_t>(granted);
    } else {
        mData = static_cast<uint8_t*>(const_cast<void*>(bytes));
        mMyData = false;
        mCapacity = size;
    }
    mDataUsed = size;
    // Clearing the low six bits leaves the base: a first tag of 0x74AE9105 gives base 0x74AE9100
    // and type 5, a key.
    mBaseTag = LoadU32(mData) & ~kTypeMask;
    return kMorvSuccess;
}

// Low-level reading, every access checked against the bytes in use.

bool PropertyList::ReadU32(int64_t offset, uint32_t& out) const
{
    // The 64-bit offset keeps the addition from wrapping near the 32-bit limit.
    if (offset < 0 || offset + 4 > mDataUsed)
        return false;
    out = LoadU32(mData + offset);
    return true;
}

bool PropertyList::TypeAt(int32_t offset, uint32_t& type) const
{
    uint32_t tag = 0;
    if (!ReadU32(offset, tag))
        return false;
    if ((tag & ~kTypeMask) != mBaseTag)
        return false; // entries of another base are not recognised
    type = tag & kTypeMask;
    return true;
}

// Gives the payload size of a fixed-size type, or -1 when a 32-bit length follows the tag. Unknown
// types also give -1, so walks treat them as length-prefixed.
int32_t PropertyList::__get_size_for_type(uint32_t type)
{
    switch (type) {
    case 2:
    case 3:
    case 9:
    case 10:
        return 4;
    case 8:
    case 11:
    case 12:
        return 8;
    case 0:
    case 1:
    case 4:
    case 5:
    case 6:
    case 7:
    case 13:
        return -1;
    default:
        MORV_LOG_ERROR(kModule, "unknown type in __get_size_for_type");
        return -1;
    }
}

// Measures the whole entry, tag included: a 32-bit integer spans 4 + 4 = 8 bytes, a key with
// length 5 spans 8 + 5 = 13. The result is at least 8, so a walk that adds it moves forward. The
// base tag is not checked here; TypeAt does that.
bool PropertyList::EntrySpan(int32_t offset, int32_t& span) const
{
    uint32_t tag = 0;
    if (!ReadU32(offset, tag))
        return false;
    const int32_t payload = __get_size_for_type(tag & kTypeMask);
    int64_t total;
    if (payload < 0) {
        uint32_t length = 0;
        if (!ReadU32(static_cast<int64_t>(offset) + 4, length))
            return false;
        total = 8 + static_cast<int64_t>(length);
    } else {
        total = 4 + static_cast<int64_t>(payload);
    }
    // Compared in 64 bits, so a huge stored length fails here instead of wrapping. Passing also
    // proves that the total fits the 32-bit span.
    if (static_cast<int64_t>(offset) + total > mDataUsed)
        return false;
    span = static_cast<int32_t>(total);
    return true;
}

// The end of the used bytes is a valid position, though no entry starts there.
bool PropertyList::CheckPosition(int32_t pointer) const
{
    if (pointer >= 0 && pointer <= mDataUsed)
        return true;
    MORV_ASSERT_IN(kModule, pointer >= 0 && pointer <= mDataUsed);
    return false;
}

int32_t PropertyList::SkipKey(int32_t offset) const
{
    uint32_t type = 0;
    int32_t span = 0;
    if (TypeAt(offset, type) && type == kTypeKey && EntrySpan(offset, span))
        return offset + span;
    return offset;
}

bool PropertyList::ValueOffset(int32_t offset, int32_t& value) const
{
    // -1 is the normal answer for a missing entry and fails quietly; other positions out of range
    // are reported by CheckPosition.
    if (offset == -1 || !CheckPosition(offset))
        return false;
    value = SkipKey(offset);
    return static_cast<int64_t>(value) + 4 <= mDataUsed;
}

// On success the payload range lies fully within the used bytes, so callers may read it without
// further checks.
bool PropertyList::PayloadAt(int32_t offset, uint32_t wanted, int32_t& payload, uint32_t& length) const
{
    int32_t value = 0;
    uint32_t type = 0;
    int32_t span = 0;
    if (!ValueOffset(offset, value) || !TypeAt(value, type) || type != wanted || !EntrySpan(value, span))
        return false;
    const int32_t size = __get_size_for_type(type);
    if (size < 0) {
        payload = value + 8;
        length = static_cast<uint32_t>(span - 8);
    } else {
        payload = value + 4;
        length = static_cast<uint32_t>(size);
    }
    return true;
}

// Returning the offset unchanged means no advance was possible, and callers must stop on it. A key
// of 13 bytes at 0 followed by a 32-bit integer leads to 13 + 8 = 21.
int32_t PropertyList::NextEntry(int32_t offset) const
{
    if (offset < 0 || offset >= mDataUsed)
        return offset;
    int32_t value = offset;
    uint32_t type = 0;
    int32_t span = 0;
    if (TypeAt(offset, type) && type == kTypeKey) {
        if (!EntrySpan(offset, span))
            return offset;
        value = offset + span;
        if (value > mDataUsed - 4)
            return offset;
        // Two keys in a row: the first has no value and counts as an entry alone.
        if (TypeAt(value, type) && type == kTypeKey)
            return value;
    }
    if (!EntrySpan(value, span))
        return offset;
    return value + span;
}

bool PropertyList::GetContainerContent(int32_t offset, int32_t& contentOffset, int32_t& length) const
{
    int32_t payload = 0;
    uint32_t size = 0;
    if (!PayloadAt(offset, kTypeContainer, payload, size))
        return false;
    contentOffset = payload;
    length = static_cast<int32_t>(size);
    return true;
}

// Containers that enclose a position: those whose content (or content
// end) holds it, outermost first. The walk only moves forward.
bool PropertyList::EnclosingContainers(int32_t position, std::vector<int32_t>& containers) const
{
    containers.clear();
    if (position <= 0)
        return true;
    int32_t at = 0;
    while (at < position && at < mDataUsed) {
        int32_t span = 0;
        if (!EntrySpan(at, span))
            return false;
        // With >= a position right at the content end still belongs to the container. A smaller
        // end means the entry lies wholly before the position and is skipped.
        if (static_cast<int64_t>(at) + span >= position) {
            uint32_t type = 0;
            if (!TypeAt(at, type) || (type != kTypeContainer && type != 1))
                return true;
            containers.push_back(at);
            // Steps over tag and length into the content, so the next round looks at the children.
            at += 8;
        } else {
            at += span;
        }
    }
    return true;
}

int32_t PropertyList::LevelEnd(int32_t levelStart) const
{
    std::vector<int32_t> containers;
    EnclosingContainers(levelStart, containers);
    // No enclosing container means the top level, which ends with the used bytes. If the walk met
    // a malformed entry, the containers found until then still count.
    if (containers.empty())
        return mDataUsed;
    uint32_t length = 0;
    const int32_t innermost = containers.back();
    if (!ReadU32(static_cast<int64_t>(innermost) + 4, length))
        return mDataUsed;
    // For a container at 0 with length 16, a level starting at 8 ends at 0 + 8 + 16 = 24. The end
    // is capped at the used bytes.
    return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(innermost) + 8 + length, mDataUsed));
}

// Suite functions.

const void* PropertyList::SuiteGetData(PropertyListSuite* suite)
{
    if (suite == nullptr || suite->context == nullptr)
        return nullptr;
    // The pointer refers to the list's current bytes, not a copy, so it must be fetched again
    // after the content changes.
    return static_cast<PropertyList*>(suite->context)->mData;
}

int32_t PropertyList::SuiteGetSize(PropertyListSuite* suite)
{
    if (suite == nullptr || suite->context == nullptr)
        return 0;
    return static_cast<PropertyList*>(suite->context)->mDataUsed;
}

int32_t PropertyList::SuiteSetData(PropertyListSuite* suite, const void* bytes, int32_t size)
{
    if (suite == nullptr || suite->context == nullptr)
        return kMorvBadArgument;
    try {
        return static_cast<PropertyList*>(suite->context)->SetData(bytes, size, true);
    } catch (...) {
        // Exceptions become a result code, so none leaves through the plain function pointer.
        return kMorvOutOfMemory;
    }
}

} // namespace MORV
