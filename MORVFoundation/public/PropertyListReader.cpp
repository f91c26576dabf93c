// Reading a property list: entries by key and by index, and typed access.
#include "MORVFoundation/public/PropertyList.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/public/PropertyListBytes.h"
#include "MORVFoundation/public/PropertyPointer.h"

namespace MORV {

using namespace PropertyListBytes;

// Reading.

int32_t PropertyList::FindKey(const char* name, int32_t levelStart) const
{
    if (!CheckPosition(levelStart))
        return -1;
    return FindKey(name, levelStart, LevelEnd(levelStart));
}

// Returns the offset of the key entry, not of its value, or -1. The first match in the level wins,
// so a repeated key hides the later ones.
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
                // The stored length counts the NUL: "ab" is written as an 11 byte entry, 8 of
                // header and 3 of text, so span - 8 must equal 2 + 1. The length test comes first
                // because it makes length at least 1, which the index of the last byte relies on.
                if (length == nameLength + 1 && mData[payload + length - 1] == 0 &&
                    std::memcmp(mData + payload, name, nameLength) == 0)
                    return at;
            }
        }
        const int32_t next = NextEntry(at);
        if (next <= at)
            return -1;
        uint32_t nextType = 0;
        // A container's length leaves out its own end marker, so stepping over a container lands
        // on that marker and the search goes on. After a value of another kind the marker closes
        // the level being searched. A value of type 1 is treated like a container here.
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

// A key and its value count as one child, and end markers count as none. With key "a" and an
// SInt32 at 0, key "b" and an empty container at 18, and that container's end marker at 36, the
// result is 2.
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

// Passes over n children, then over the end markers that follow them, so that out lands on a
// child. A negative n would give the first child, so callers must reject it beforehand, as
// GetChildOffset does.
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
    // The child itself must also be one that can be stepped over; otherwise BuildIndex would have
    // ended the level before it, and the two ways of reading would differ.
    if (at >= end || NextEntry(at) <= at)
        return false;
    out = at;
    return true;
}

// A missing index trips the assertion, and the pointer returned then carries offset -1. The
// const_cast means that a pointer taken from a const list can still change that list through
// SetList.
PropertyPointer PropertyList::ChildPointer(int32_t n) const
{
    int32_t offset = -1;
    const bool success = GetChildOffset(0, n, offset);
    MORV_ASSERT_IN(kModule, success);
    return PropertyPointer(success ? offset : -1, const_cast<PropertyList*>(this));
}

// A missing key is no error here: the pointer keeps the name, so that SetList on it can append a
// container under that key. A null key becomes an empty name, which SetList refuses.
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
    // Makes the same PayloadAt check as the getters and discards the position and length it
    // yields.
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

// Goes through GetStringAt rather than HasTypeAt, so that a string entry without its final NUL is
// not reported as a string.
bool PropertyList::IsStringAt(int32_t offset) const
{
    const char* text = nullptr;
    return GetStringAt(offset, text);
}

bool PropertyList::IsBinaryAt(int32_t offset) const
{
    return HasTypeAt(offset, kTypeBinary);
}

// Like the other getters, leaves out untouched on failure, so a caller can preset a default.
bool PropertyList::GetSInt32At(int32_t offset, int32_t& out) const
{
    int32_t payload = 0;
    uint32_t length = 0;
    if (!PayloadAt(offset, kTypeSInt32, payload, length))
        return false;
    // The value is assembled byte by byte, since entries are not padded: after the 10 byte entry
    // of a one-letter key the next one starts at an offset that is no multiple of 4.
    out = static_cast<int32_t>(LoadU32(mData + payload));
    return true;
}

bool PropertyList::GetSInt64At(int32_t offset, int64_t& out) const
{
    int32_t payload = 0;
    uint32_t length = 0;
    if (!PayloadAt(offset, kTypeSInt64, payload, length))
        return false;
    out = static_cast<int64_t>(LoadU64(mData + payload));
    return true;
}

bool PropertyList::GetFloat64At(int32_t offset, double& out) const
{
    int32_t payload = 0;
    uint32_t length = 0;
    if (!PayloadAt(offset, kTypeFloat64, payload, length))
        return false;
    const uint64_t bits = LoadU64(mData + payload);
    std::memcpy(&out, &bits, sizeof(out));
    return true;
}

bool PropertyList::GetBoolAt(int32_t offset, bool& out) const
{
    int32_t payload = 0;
    uint32_t length = 0;
    if (!PayloadAt(offset, kTypeBool, payload, length))
        return false;
    // Any nonzero first byte reads as true; AddBool writes 1 or 0 there, followed by three zero
    // bytes.
    out = mData[payload] != 0;
    return true;
}

// The pointer leads into the list's own bytes, so it must not be kept across a change to the list,
// which may move or replace the block. Only the last byte is tested, so an earlier NUL shortens
// the text as C functions see it.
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

// Hands out a pointer into the list's bytes, with the same lifetime as a string's. An empty entry,
// such as AddBinary writes, succeeds with length 0.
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

} // namespace MORV
