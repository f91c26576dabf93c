// The offset index of a large property list: the child offsets of each
// level, rebuilt after a change, so that reading by index need not walk.
#include "MORVFoundation/public/PropertyList.h"

#include <algorithm>
#include <new>

namespace MORV {

// Indexes one level [levelStart, end), and the levels of its containers
// down to kMaxDepth; deeper levels are walked.
bool PropertyList::BuildIndex(int32_t levelStart, int32_t levelEnd, int32_t depth) const
{
    // Only the root level starts at 0, so the map is created or emptied once for each rebuild and
    // the recursive calls below add their levels to it.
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
    // This reference stays in use while the recursion inserts other levels, so OffsetIndex must
    // keep references to its values valid across insertions.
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
        // End markers are not children and get no slot; an entry of unknown type does. WalkToChild
        // numbers children in the same way, and the two must agree.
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

// Though const, this may rebuild or drop the index. mLowestChanged equal to mDataUsed marks the
// index as current; an append leaves it below mDataUsed and so brings on a rebuild at the next
// read.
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
    // A level found in the index is answered from it alone, without regard to levelEnd. Levels
    // below kMaxDepth are missing from the map and fall through to the walk, as does everything
    // when the rebuild failed.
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
    // A negative levelEnd, as the shorter overload passes, means the end has yet to be worked out.
    return WalkToChild(levelStart, levelEnd >= 0 ? levelEnd : LevelEnd(levelStart), n, out);
}

int32_t PropertyList::GetChildOffset(int32_t levelStart, int32_t n) const
{
    int32_t offset = -1;
    GetChildOffset(levelStart, n, offset);
    return offset;
}

} // namespace MORV
