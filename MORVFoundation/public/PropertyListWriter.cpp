// Writing a property list: appending entries, changing its structure, and
// the format-string constructor.
#include "MORVFoundation/public/PropertyList.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/public/ByteBuffer.h"
#include "MORVFoundation/public/PropertyListBytes.h"
#include "MORVFoundation/public/PropertyPointer.h"

namespace MORV {

using namespace PropertyListBytes;

// Appending.

void PropertyList::__extend_used_mem_by(int32_t n)
{
    // Makes room for n more bytes but leaves mDataUsed as it is; the caller fills the room and
    // then advances the count. Pointers into mData taken before this call may be stale after it.
    MakeOwned();
    if (mLowestChanged < 0 || mDataUsed < mLowestChanged)
        mLowestChanged = mDataUsed;
    // Summed in 64 bits, since mDataUsed + n can pass the range of int32_t.
    const int64_t shortfall = static_cast<int64_t>(mDataUsed) + n - mCapacity;
    if (shortfall <= 0)
        return;
    if (mData == nullptr) {
        const int64_t request = std::max<int64_t>(n, mGrowthStep);
        uint32_t granted = 0;
        uint8_t* block = AllocateBlock(request, granted);
        mData = block;
        mCapacity = static_cast<int32_t>(request);
        return;
    }
    // At least the growth step more; from 1 MiB on, where the size policy
    // stops doubling, at least half the capacity more, so that growth stays
    // geometric.
    const int64_t step = std::max<int64_t>(mGrowthStep, mCapacity >= 0x100000 ? mCapacity / 2 : 0);
    // With a capacity of 1,048,576 the step is 524,288 and the request 1,572,864, unless the
    // shortfall or the growth step is larger.
    int64_t request = static_cast<int64_t>(mCapacity) + std::max<int64_t>(shortfall, step);
    // Where the geometric request is too large or PooledSize yields 0 for it, a smaller one is
    // tried before AllocateBlock has to give up.
    if (request > INT32_MAX || PooledSize(static_cast<uint64_t>(request)) == 0)
        request = static_cast<int64_t>(mCapacity) + std::max<int64_t>(shortfall, mGrowthStep);
    uint32_t granted = 0;
    // The new block is obtained before the old one is freed, so if AllocateBlock throws, the list
    // still has its bytes and capacity.
    uint8_t* block = AllocateBlock(request, granted);
    if (mDataUsed > 0)
        std::memcpy(block, mData, static_cast<size_t>(mDataUsed));
    FreePooled(mData);
    mData = block;
    mCapacity = static_cast<int32_t>(granted);
}

// Every entry goes through here: a type word, a length word for the types that need one, then the
// payload, with no padding. Key "ab" takes 4 + 4 + 3 = 11 bytes, and an SInt32 takes 8.
void PropertyList::AppendEntry(uint32_t type, const void* payload, int32_t payloadSize, bool lengthPrefixed)
{
    const int64_t total = 4 + (lengthPrefixed ? 4 : 0) + static_cast<int64_t>(payloadSize);
    if (payloadSize < 0 || static_cast<int64_t>(mDataUsed) + total > INT32_MAX)
        OutOfMemory();
    const int32_t size = static_cast<int32_t>(total);
    __extend_used_mem_by(size);
    uint8_t* at = mData + mDataUsed;
    // The base tag is part of each type word, which is why lists with different tags cannot take
    // over each other's bytes; SetList and ReplaceContainerContent compare the tags first.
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
    // An end marker lengthens the containers around the one it closes, but not that one. Take
    // container A at 0, B at 8 inside it, an SInt32 at 16 and two end markers: the SInt32 brings B
    // to 8 and A to 16, the first marker brings A to 24, and the second changes neither.
    const size_t lengthened = mOpenContainers.size() - (type == kTypeEndMarker && !mOpenContainers.empty() ? 1 : 0);
    for (size_t i = 0; i < lengthened; ++i) {
        const int32_t container = mOpenContainers[i];
        WriteU32(mData + container + 4, LoadU32(mData + container + 4) + static_cast<uint32_t>(size));
    }
    // The stack changes only after the lengths are written, so a new container does not count its
    // own header.
    if (type == kTypeEndMarker && !mOpenContainers.empty())
        mOpenContainers.pop_back();
    else if (type == kTypeContainer)
        mOpenContainers.push_back(mDataUsed);
    mDataUsed += size;
    mOpenAt = mDataUsed;
}

// The name is copied before the append because it may point into this list's own bytes, which
// growth can move. A null name is stored as an empty key. The value has to be appended next, since
// readers take a key and the entry after it as one child.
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
    WriteU64(bytes, bits);
    AppendEntry(kTypeFloat64, bytes, 8, false);
}

void PropertyList::AddFloat64(const char* name, double value)
{
    AddKey(name);
    AddFloat64(value);
}

// A null pointer stores 0 rather than skipping the entry, so a key written just before still gets
// its value.
void PropertyList::AddSInt64(const int64_t* value)
{
    const uint64_t bits = value != nullptr ? static_cast<uint64_t>(*value) : 0;
    uint8_t bytes[8];
    WriteU64(bytes, bits);
    AppendEntry(kTypeSInt64, bytes, 8, false);
}

void PropertyList::AddBool(bool value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value ? 1 : 0), 0, 0, 0};
    AppendEntry(kTypeBool, bytes, 4, false);
}

// Copies the text first for the same reason as AddKey, and stores null as an empty string of one
// NUL byte.
void PropertyList::AddString(const char* text)
{
    const std::string value(text != nullptr ? text : "");
    AppendEntry(kTypeString, value.c_str(), static_cast<int32_t>(value.size() + 1), true);
}

void PropertyList::AddBinary()
{
    AppendEntry(kTypeBinary, nullptr, 0, true);
}

// Starts with length 0; AppendEntry raises it as entries follow, until the matching EndNode.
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

// Returns 1 when the base tags differ. 0 says only that they matched, as the result of the
// pointer's SetList is not passed on. The entry is appended without a search for the name, so an
// earlier entry with that key stays and is the one FindKey returns.
int32_t PropertyList::SetList(const char* name, const PropertyList& list)
{
    if (list.mBaseTag != mBaseTag)
        return 1;
    PropertyPointer pointer(-1, this, std::string(name != nullptr ? name : ""));
    pointer.SetList(list);
    return 0;
}

// Structure changes.

void PropertyList::InsertBytes(int32_t offset, int32_t delta)
{
    // Opens a gap at offset for a positive delta and removes bytes there for a negative one;
    // filling the gap and correcting container lengths is left to the caller. The cached container
    // offsets may no longer hold, so they are dropped.
    mOpenContainers.clear();
    mOpenAt = -1;
    if (mLowestChanged < 0 || offset < mLowestChanged)
        mLowestChanged = offset;
    if (delta > 0) {
        __extend_used_mem_by(delta);
        std::memmove(mData + offset + delta, mData + offset, static_cast<size_t>(mDataUsed - offset));
    } else if (delta < 0) {
        MakeOwned();
        // With 40 bytes used, offset 20 and delta -8, the 12 bytes from 28 on move down to 20 and
        // 32 remain in use.
        std::memmove(mData + offset, mData + offset - delta, static_cast<size_t>(mDataUsed - (offset - delta)));
    }
    mDataUsed += delta;
}

bool PropertyList::ReplaceContainerContent(int32_t offset, const PropertyList& list)
{
    if (offset < 0)
        return false;
    // Accepts the offset of a key or of the container itself.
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
    // Growth goes in at the old end of the content, and shrinking cuts off its tail. With content
    // at 16, going from 8 to 20 bytes inserts 12 at 24, and going from 20 to 8 removes 12 at 24.
    InsertBytes(delta > 0 ? content + oldLength : content + newLength, delta);
    // Container headers lie ahead of the bytes that moved, so the offsets gathered before are
    // still right; mData itself may be a new block and is read afresh.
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

// The format-string constructor.

PropertyList::PropertyList(FormatTag, const char* inPFormat, ...)
{
    // Runs ahead of the null check, so a null format leaves an empty but initialised list.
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
            // Text between directives gathers into a name, and the next "%" writes it as a key.
            // "ID%i Pos%a%[X%d%]" writes key ID with an SInt32, then key Pos with a container that
            // holds key X and a Float64. Spaces are dropped even inside a name, and a name with no
            // directive after it is never written.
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
                // Arguments are read in directive order by their promoted types: int for "%i" and
                // "%z", double for "%d", and long long for "%j". The caller must pass exactly
                // these.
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
                // The container opens here, and the "%[" that has to follow is only stepped over
                // below.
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
                // For a lone "%" at the end this also brings i back from n + 1 to n, which ends
                // the loop.
                i -= 1; // the character after "%" is read again
                break;
            }
        }
        // Containers the format left open are closed, so that each has its end marker.
        for (; level > 0; --level)
            EndNode();
    } catch (...) {
        va_end(arguments);
        // The destructor does not run when a constructor throws, so the block and the index are
        // released by hand.
        FreeData();
        delete mOffsetIndex;
        throw;
    }
    va_end(arguments);
}

} // namespace MORV
