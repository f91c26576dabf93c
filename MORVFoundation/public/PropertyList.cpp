#include "MORVFoundation/public/PropertyList.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/public/ByteBuffer.h"
#include "MORVFoundation/public/PropertyPointer.h"

namespace MORV {

namespace {

const char* const kModule = "MORVFoundation";

void WriteU32(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t LoadU32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
           (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

[[noreturn]] void OutOfMemory()
{
    MORV_LOG_ERROR(kModule, "Out of memory in PropertyList::__extend_used_mem_by");
    throw std::runtime_error("out-of-memory");
}

} // namespace

// Construction and content.

void PropertyList::InitDefault()
{
    mBaseTag = kDefaultBaseTag;
    mData = nullptr;
    mMyData = true;
    mCapacity = 0;
    mDataUsed = 0;
    mGrowthStep = kDefaultGrowthStep;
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
    if (data == nullptr || size < 0)
        size = 0;
    mData = static_cast<uint8_t*>(const_cast<void*>(data));
    mMyData = false;
    mCapacity = size;
    mDataUsed = size;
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
    uint8_t* block = static_cast<uint8_t*>(
        AllocatePooled(static_cast<uint32_t>(std::max(other.mDataUsed, kDefaultGrowthStep)), granted));
    if (block == nullptr)
        OutOfMemory();
    if (other.mDataUsed > 0)
        std::memcpy(block, other.mData, static_cast<size_t>(other.mDataUsed));
    mData = block;
    mMyData = true;
    mCapacity = static_cast<int32_t>(granted);
    mDataUsed = other.mDataUsed;
}

void PropertyList::MakeOwned()
{
    if (mMyData)
        return;
    uint32_t granted = 0;
    uint8_t* block =
        static_cast<uint8_t*>(AllocatePooled(static_cast<uint32_t>(std::max(mDataUsed, kDefaultGrowthStep)), granted));
    if (block == nullptr)
        OutOfMemory();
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
    mBaseTag = LoadU32(mData) & ~kTypeMask;
    return kMorvSuccess;
}

// Low-level reading, every access checked against the bytes in use.

bool PropertyList::ReadU32(int64_t offset, uint32_t& out) const
{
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
    if (static_cast<int64_t>(offset) + total > mDataUsed)
        return false;
    span = static_cast<int32_t>(total);
    return true;
}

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
    if (offset == -1 || !CheckPosition(offset))
        return false;
    value = SkipKey(offset);
    return static_cast<int64_t>(value) + 4 <= mDataUsed;
}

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
        if (static_cast<int64_t>(at) + span >= position) {
            uint32_t type = 0;
            if (!TypeAt(at, type) || (type != kTypeContainer && type != 1))
                return true;
            containers.push_back(at);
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
    if (containers.empty())
        return mDataUsed;
    uint32_t length = 0;
    const int32_t innermost = containers.back();
    if (!ReadU32(static_cast<int64_t>(innermost) + 4, length))
        return mDataUsed;
    return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(innermost) + 8 + length, mDataUsed));
}

// Appending.

void PropertyList::__extend_used_mem_by(int32_t n)
{
    MakeOwned();
    if (mLowestChanged < 0 || mDataUsed < mLowestChanged)
        mLowestChanged = mDataUsed;
    const int64_t shortfall = static_cast<int64_t>(mDataUsed) + n - mCapacity;
    if (shortfall <= 0)
        return;
    if (mData == nullptr) {
        const int64_t request = std::max<int64_t>(n, mGrowthStep);
        uint32_t granted = 0;
        uint8_t* block = request <= INT32_MAX
                             ? static_cast<uint8_t*>(AllocatePooled(static_cast<uint32_t>(request), granted))
                             : nullptr;
        if (block == nullptr)
            OutOfMemory();
        mData = block;
        mCapacity = static_cast<int32_t>(request);
        return;
    }
    // At least the growth step more; from 1 MiB on, where the size policy
    // stops doubling, at least half the capacity more, so that growth stays
    // geometric.
    const int64_t step = std::max<int64_t>(mGrowthStep, mCapacity >= 0x100000 ? mCapacity / 2 : 0);
    int64_t request = static_cast<int64_t>(mCapacity) + std::max<int64_t>(shortfall, step);
    if (request > INT32_MAX || PooledSize(static_cast<uint64_t>(request)) == 0)
        request = static_cast<int64_t>(mCapacity) + std::max<int64_t>(shortfall, mGrowthStep);
    uint32_t granted = 0;
    uint8_t* block = request <= INT32_MAX
                         ? static_cast<uint8_t*>(AllocatePooled(static_cast<uint32_t>(request), granted))
                         : nullptr;
    if (block == nullptr)
        OutOfMemory();
    if (mDataUsed > 0)
        std::memcpy(block, mData, static_cast<size_t>(mDataUsed));
    FreePooled(mData);
    mData = block;
    mCapacity = static_cast<int32_t>(granted);
}

void PropertyList::AppendEntry(uint32_t type, const void* payload, int32_t payloadSize, bool lengthPrefixed)
{
    const int64_t total = 4 + (lengthPrefixed ? 4 : 0) + static_cast<int64_t>(payloadSize);
    if (payloadSize < 0 || static_cast<int64_t>(mDataUsed) + total > INT32_MAX)
        OutOfMemory();
    const int32_t size = static_cast<int32_t>(total);
    __extend_used_mem_by(size);
    uint8_t* at = mData + mDataUsed;
    WriteU32(at, mBaseTag | type);
    at += 4;
    if (lengthPrefixed) {
        WriteU32(at, static_cast<uint32_t>(payloadSize));
        at += 4;
    }
    if (payloadSize > 0)
        std::memcpy(at, payload, static_cast<size_t>(payloadSize));
    // The open containers at the end, kept from the previous append.
    if (mOpenAt != mDataUsed) {
        const bool b = EnclosingContainers(mDataUsed, mOpenContainers);
        MORV_ASSERT_IN(kModule, b);
    }
    const size_t lengthened = mOpenContainers.size() - (type == kTypeEndMarker && !mOpenContainers.empty() ? 1 : 0);
    for (size_t i = 0; i < lengthened; ++i) {
        const int32_t container = mOpenContainers[i];
        WriteU32(mData + container + 4, LoadU32(mData + container + 4) + static_cast<uint32_t>(size));
    }
    if (type == kTypeEndMarker && !mOpenContainers.empty())
        mOpenContainers.pop_back();
    else if (type == kTypeContainer)
        mOpenContainers.push_back(mDataUsed);
    mDataUsed += size;
    mOpenAt = mDataUsed;
}

void PropertyList::AddKey(const char* name)
{
    const std::string text(name != nullptr ? name : "");
    AppendEntry(kTypeKey, text.c_str(), static_cast<int32_t>(text.size() + 1), true);
}

void PropertyList::AddSInt32(int32_t value)
{
    uint8_t bytes[4];
    WriteU32(bytes, static_cast<uint32_t>(value));
    AppendEntry(kTypeSInt32, bytes, 4, false);
}

void PropertyList::AddSInt32(const char* name, int32_t value)
{
    AddKey(name);
    AddSInt32(value);
}

void PropertyList::AddFloat64(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    uint8_t bytes[8];
    WriteU32(bytes, static_cast<uint32_t>(bits));
    WriteU32(bytes + 4, static_cast<uint32_t>(bits >> 32));
    AppendEntry(kTypeFloat64, bytes, 8, false);
}

void PropertyList::AddFloat64(const char* name, double value)
{
    AddKey(name);
    AddFloat64(value);
}

void PropertyList::AddSInt64(const int64_t* value)
{
    const uint64_t bits = value != nullptr ? static_cast<uint64_t>(*value) : 0;
    uint8_t bytes[8];
    WriteU32(bytes, static_cast<uint32_t>(bits));
    WriteU32(bytes + 4, static_cast<uint32_t>(bits >> 32));
    AppendEntry(kTypeSInt64, bytes, 8, false);
}

void PropertyList::AddBool(bool value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value ? 1 : 0), 0, 0, 0};
    AppendEntry(kTypeBool, bytes, 4, false);
}

void PropertyList::AddString(const char* text)
{
    const std::string value(text != nullptr ? text : "");
    AppendEntry(kTypeString, value.c_str(), static_cast<int32_t>(value.size() + 1), true);
}

void PropertyList::AddBinary()
{
    AppendEntry(kTypeBinary, nullptr, 0, true);
}

void PropertyList::BeginNode()
{
    AppendEntry(kTypeContainer, nullptr, 0, true);
}

void PropertyList::BeginNode(const char* name)
{
    AddKey(name);
    BeginNode();
}

void PropertyList::EndNode()
{
    uint8_t bytes[4];
    WriteU32(bytes, kEndMarkerValue);
    AppendEntry(kTypeEndMarker, bytes, 4, false);
}

int32_t PropertyList::SetList(const char* name, const PropertyList& list)
{
    if (list.mBaseTag != mBaseTag)
        return 1;
    PropertyPointer pointer(-1, this, std::string(name != nullptr ? name : ""));
    pointer.SetList(list);
    return 0;
}

// Reading.

int32_t PropertyList::FindKey(const char* name, int32_t levelStart) const
{
    if (!CheckPosition(levelStart))
        return -1;
    return FindKey(name, levelStart, LevelEnd(levelStart));
}

int32_t PropertyList::FindKey(const char* name, int32_t levelStart, int32_t levelEnd) const
{
    if (name == nullptr || !CheckPosition(levelStart))
        return -1;
    const size_t nameLength = std::strlen(name);
    const int32_t end = std::min(levelEnd, mDataUsed);
    int32_t at = levelStart;
    while (at < mDataUsed && at < end) {
        uint32_t type = 0;
        int32_t payload = 0;
        uint32_t length = 0;
        if (TypeAt(at, type) && type == kTypeKey) {
            int32_t span = 0;
            if (EntrySpan(at, span)) {
                payload = at + 8;
                length = static_cast<uint32_t>(span - 8);
                if (length == nameLength + 1 && mData[payload + length - 1] == 0 &&
                    std::memcmp(mData + payload, name, nameLength) == 0)
                    return at;
            }
        }
        const int32_t next = NextEntry(at);
        if (next <= at)
            return -1;
        uint32_t nextType = 0;
        if (TypeAt(next, nextType) && nextType == kTypeEndMarker) {
            uint32_t currentType = 0;
            const int32_t value = SkipKey(at);
            if (!TypeAt(value, currentType) || (currentType != kTypeContainer && currentType != 1))
                return -1; // the end marker of this level
        }
        at = next;
    }
    return -1;
}

bool PropertyList::HasKey(const char* name) const
{
    return FindKey(name, 0) >= 0;
}

int32_t PropertyList::CountChildren(int32_t levelStart) const
{
    if (!CheckPosition(levelStart))
        return 0;
    return CountChildren(levelStart, LevelEnd(levelStart));
}

int32_t PropertyList::CountChildren(int32_t levelStart, int32_t levelEnd) const
{
    if (!CheckPosition(levelStart))
        return 0;
    const int32_t end = std::min(levelEnd, mDataUsed);
    int32_t count = 0;
    int32_t at = levelStart;
    while (at < end) {
        // An entry that cannot be stepped over ends the level.
        const int32_t next = NextEntry(at);
        if (next <= at)
            break;
        uint32_t type = 0;
        if (!(TypeAt(SkipKey(at), type) && type == kTypeEndMarker))
            ++count;
        at = next;
    }
    return count;
}

bool PropertyList::WalkToChild(int32_t levelStart, int32_t levelEnd, int32_t n, int32_t& out) const
{
    out = -1;
    const int32_t end = std::min(levelEnd, mDataUsed);
    int32_t at = levelStart;
    int32_t counted = 0;
    while (counted < n) {
        if (at >= end)
            return false;
        const int32_t next = NextEntry(at);
        if (next <= at)
            return false;
        uint32_t type = 0;
        if (!(TypeAt(SkipKey(at), type) && type == kTypeEndMarker))
            ++counted;
        at = next;
    }
    while (at < end) {
        uint32_t type = 0;
        if (!(TypeAt(SkipKey(at), type) && type == kTypeEndMarker))
            break;
        const int32_t next = NextEntry(at);
        if (next <= at)
            return false;
        at = next;
    }
    if (at >= end || NextEntry(at) <= at)
        return false;
    out = at;
    return true;
}

// Indexes one level [levelStart, end), and the levels of its containers
// down to kMaxDepth; deeper levels are walked.
bool PropertyList::BuildIndex(int32_t levelStart, int32_t levelEnd, int32_t depth) const
{
    if (levelStart == 0) {
        if (mOffsetIndex == nullptr) {
            mOffsetIndex = new (std::nothrow) OffsetIndex;
            if (mOffsetIndex == nullptr)
                return false;
        } else {
            mOffsetIndex->clear();
        }
    }
    const int32_t end = std::min(levelEnd, mDataUsed);
    std::vector<int32_t>& entries = (*mOffsetIndex)[levelStart];
    entries.clear();
    int32_t at = levelStart;
    while (at < end) {
        const int32_t next = NextEntry(at);
        if (next <= at)
            break;
        const int32_t value = SkipKey(at);
        uint32_t type = 0;
        const bool known = TypeAt(value, type);
        if (!(known && type == kTypeEndMarker)) {
            entries.push_back(at);
            int32_t content = 0;
            int32_t length = 0;
            if (known && type == kTypeContainer && depth < kMaxDepth && GetContainerContent(at, content, length)) {
                if (!BuildIndex(content, std::min(content + length, end), depth + 1))
                    return false;
            }
        }
        at = next;
    }
    return true;
}

bool PropertyList::GetChildOffset(int32_t levelStart, int32_t n, int32_t& out) const
{
    out = -1;
    if (!CheckPosition(levelStart) || n < 0)
        return false;
    return GetChildOffset(levelStart, -1, n, out);
}

bool PropertyList::GetChildOffset(int32_t levelStart, int32_t levelEnd, int32_t n, int32_t& out) const
{
    out = -1;
    if (!CheckPosition(levelStart) || n < 0)
        return false;
    if (mDataUsed > kIndexThreshold && (mOffsetIndex == nullptr || mLowestChanged < mDataUsed)) {
        try {
            if (BuildIndex(0, mDataUsed, 0)) {
                mLowestChanged = mDataUsed;
            } else {
                delete mOffsetIndex;
                mOffsetIndex = nullptr;
            }
        } catch (...) {
            delete mOffsetIndex;
            mOffsetIndex = nullptr;
        }
    }
    if (mOffsetIndex != nullptr && mDataUsed > kIndexThreshold) {
        const auto level = mOffsetIndex->find(levelStart);
        if (level != mOffsetIndex->end()) {
            if (static_cast<size_t>(n) < level->second.size()) {
                out = level->second[static_cast<size_t>(n)];
                return true;
            }
            return false;
        }
    } else if (mOffsetIndex != nullptr) {
        delete mOffsetIndex; // the list has shrunk
        mOffsetIndex = nullptr;
    }
    return WalkToChild(levelStart, levelEnd >= 0 ? levelEnd : LevelEnd(levelStart), n, out);
}

int32_t PropertyList::GetChildOffset(int32_t levelStart, int32_t n) const
{
    int32_t offset = -1;
    GetChildOffset(levelStart, n, offset);
    return offset;
}

PropertyPointer PropertyList::ChildPointer(int32_t n) const
{
    int32_t offset = -1;
    const bool success = GetChildOffset(0, n, offset);
    MORV_ASSERT_IN(kModule, success);
    return PropertyPointer(success ? offset : -1, const_cast<PropertyList*>(this));
}

PropertyPointer PropertyList::KeyPointer(const char* key) const
{
    const int32_t offset = FindKey(key, 0);
    if (offset < 0)
        return PropertyPointer(-1, const_cast<PropertyList*>(this), std::string(key != nullptr ? key : ""));
    return PropertyPointer(offset, const_cast<PropertyList*>(this));
}

PropertyPointer PropertyList::operator[](int32_t n)
{
    return ChildPointer(n);
}

PropertyPointer PropertyList::operator[](const char* key)
{
    return KeyPointer(key);
}

PropertyPointer PropertyList::operator[](int32_t n) const
{
    return ChildPointer(n);
}

PropertyPointer PropertyList::operator[](const char* key) const
{
    return KeyPointer(key);
}

// Typed access.

bool PropertyList::HasTypeAt(int32_t offset, uint32_t type) const
{
    int32_t payload = 0;
    uint32_t length = 0;
    return PayloadAt(offset, type, payload, length);
}

bool PropertyList::IsContainerAt(int32_t offset) const
{
    return HasTypeAt(offset, kTypeContainer);
}

bool PropertyList::IsSInt32At(int32_t offset) const
{
    return HasTypeAt(offset, kTypeSInt32);
}

bool PropertyList::IsSInt64At(int32_t offset) const
{
    return HasTypeAt(offset, kTypeSInt64);
}

bool PropertyList::IsFloat64At(int32_t offset) const
{
    return HasTypeAt(offset, kTypeFloat64);
}

bool PropertyList::IsBoolAt(int32_t offset) const
{
    return HasTypeAt(offset, kTypeBool);
}

bool PropertyList::IsStringAt(int32_t offset) const
{
    const char* text = nullptr;
    return GetStringAt(offset, text);
}

bool PropertyList::IsBinaryAt(int32_t offset) const
{
    return HasTypeAt(offset, kTypeBinary);
}

bool PropertyList::GetSInt32At(int32_t offset, int32_t& out) const
{
    int32_t payload = 0;
    uint32_t length = 0;
    if (!PayloadAt(offset, kTypeSInt32, payload, length))
        return false;
    out = static_cast<int32_t>(LoadU32(mData + payload));
    return true;
}

bool PropertyList::GetSInt64At(int32_t offset, int64_t& out) const
{
    int32_t payload = 0;
    uint32_t length = 0;
    if (!PayloadAt(offset, kTypeSInt64, payload, length))
        return false;
    out = static_cast<int64_t>(static_cast<uint64_t>(LoadU32(mData + payload)) |
                               (static_cast<uint64_t>(LoadU32(mData + payload + 4)) << 32));
    return true;
}

bool PropertyList::GetFloat64At(int32_t offset, double& out) const
{
    int32_t payload = 0;
    uint32_t length = 0;
    if (!PayloadAt(offset, kTypeFloat64, payload, length))
        return false;
    const uint64_t bits =
        static_cast<uint64_t>(LoadU32(mData + payload)) | (static_cast<uint64_t>(LoadU32(mData + payload + 4)) << 32);
    std::memcpy(&out, &bits, sizeof(out));
    return true;
}

bool PropertyList::GetBoolAt(int32_t offset, bool& out) const
{
    int32_t payload = 0;
    uint32_t length = 0;
    if (!PayloadAt(offset, kTypeBool, payload, length))
        return false;
    out = mData[payload] != 0;
    return true;
}

bool PropertyList::GetStringAt(int32_t offset, const char*& out) const
{
    int32_t payload = 0;
    uint32_t length = 0;
    // A string is accepted only when its NUL lies inside its entry.
    if (!PayloadAt(offset, kTypeString, payload, length) || length == 0 || mData[payload + length - 1] != 0)
        return false;
    out = reinterpret_cast<const char*>(mData + payload);
    return true;
}

bool PropertyList::GetBinaryAt(int32_t offset, const void*& data, uint32_t& length) const
{
    int32_t payload = 0;
    uint32_t size = 0;
    if (!PayloadAt(offset, kTypeBinary, payload, size))
        return false;
    data = mData + payload;
    length = size;
    return true;
}

// Structure changes.

void PropertyList::InsertBytes(int32_t offset, int32_t delta)
{
    mOpenContainers.clear();
    mOpenAt = -1;
    if (mLowestChanged < 0 || offset < mLowestChanged)
        mLowestChanged = offset;
    if (delta > 0) {
        __extend_used_mem_by(delta);
        std::memmove(mData + offset + delta, mData + offset, static_cast<size_t>(mDataUsed - offset));
    } else if (delta < 0) {
        MakeOwned();
        std::memmove(mData + offset, mData + offset - delta, static_cast<size_t>(mDataUsed - (offset - delta)));
    }
    mDataUsed += delta;
}

bool PropertyList::ReplaceContainerContent(int32_t offset, const PropertyList& list)
{
    if (offset < 0)
        return false;
    const int32_t container = SkipKey(offset);
    int32_t content = 0;
    int32_t oldLength = 0;
    if (!GetContainerContent(container, content, oldLength) || list.mBaseTag != mBaseTag)
        return false;
    const int32_t newLength = list.mDataUsed;
    const int64_t delta64 = static_cast<int64_t>(newLength) - oldLength;
    if (static_cast<int64_t>(mDataUsed) + delta64 > INT32_MAX)
        OutOfMemory();
    const int32_t delta = static_cast<int32_t>(delta64);
    // The list may be this list: its bytes are taken before anything moves.
    const std::vector<uint8_t> bytes(list.mData, list.mData + list.mDataUsed);
    // The containers around the content end, this one innermost, before
    // the bytes move.
    std::vector<int32_t> enclosing;
    EnclosingContainers(content + oldLength, enclosing);
    if (!enclosing.empty() && enclosing.back() == container)
        enclosing.pop_back();
    InsertBytes(delta > 0 ? content + oldLength : content + newLength, delta);
    for (int32_t outer : enclosing) {
        uint32_t length = 0;
        if (ReadU32(static_cast<int64_t>(outer) + 4, length))
            WriteU32(mData + outer + 4, static_cast<uint32_t>(static_cast<int64_t>(length) + delta));
    }
    WriteU32(mData + container + 4, static_cast<uint32_t>(newLength));
    if (newLength > 0)
        std::memcpy(mData + content, bytes.data(), static_cast<size_t>(newLength));
    return true;
}

// Suite functions.

const void* PropertyList::SuiteGetData(PropertyListSuite* suite)
{
    if (suite == nullptr || suite->context == nullptr)
        return nullptr;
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
        return kMorvOutOfMemory;
    }
}

// The format-string constructor.

PropertyList::PropertyList(FormatTag, const char* inPFormat, ...)
{
    InitDefault();
    if (inPFormat == nullptr)
        return;
    va_list arguments;
    va_start(arguments, inPFormat);
    try {
        const size_t n = std::strlen(inPFormat);
        std::string name;
        int32_t level = 0;
        size_t i = 0;
        while (i < n) {
            const unsigned char c = static_cast<unsigned char>(inPFormat[i]);
            if (c < 33 || c > 126) {
                ++i;
                continue;
            }
            if (c != '%') {
                name.push_back(static_cast<char>(c));
                ++i;
                continue;
            }
            if (!name.empty()) {
                AddKey(name.c_str());
                name.clear();
            }
            const char directive = inPFormat[i + 1]; // the NUL at the end at worst
            i += 2;
            switch (directive) {
            case 'I':
            case 'i':
                AddSInt32(static_cast<int32_t>(va_arg(arguments, int)));
                break;
            case 'D':
            case 'd':
                AddFloat64(va_arg(arguments, double));
                break;
            case 'S':
            case 's':
                AddString(va_arg(arguments, const char*));
                break;
            case 'j': {
                const int64_t value = static_cast<int64_t>(va_arg(arguments, long long));
                AddSInt64(&value);
                break;
            }
            case 'z':
                AddBool(va_arg(arguments, int) != 0);
                break;
            case 'b':
                AddBinary();
                break;
            case 'n':
            case 'a':
                MORV_ASSERT_IN(kModule, '%' == inPFormat[i] && '[' == inPFormat[i+1]);
                BeginNode();
                ++level;
                i = std::min(i + 2, n);
                break;
            case ']':
                MORV_ASSERT_IN(kModule, level > 0);
                EndNode();
                --level;
                break;
            case 'B':
            case '|':
                break;
            default:
                MORV_ASSERT_IN(kModule, false);
                i -= 1; // the character after "%" is read again
                break;
            }
        }
        for (; level > 0; --level)
            EndNode();
    } catch (...) {
        va_end(arguments);
        FreeData();
        delete mOffsetIndex;
        throw;
    }
    va_end(arguments);
}

} // namespace MORV
