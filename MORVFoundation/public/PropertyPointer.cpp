#include "MORVFoundation/public/PropertyPointer.h"

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/public/PropertyList.h"

namespace MORV {

namespace {

const char* const kModule = "MORVFoundation";

// Content start and end of the container that pointer names.
bool ContentOf(const PropertyList* list, int32_t offset, int32_t& start, int32_t& end)
{
    // The end lies before the container's end marker, which is not part of its length. A null
    // list, offset -1 or an entry that is no container gives false.
    int32_t length = 0;
    if (list == nullptr || offset == -1 || !list->GetContainerContent(offset, start, length))
        return false;
    end = start + length;
    return true;
}

} // namespace

// The list is not owned and must outlive the pointer. The offset is not adjusted when the list
// changes, so an insertion or removal ahead of it leaves it pointing at the wrong place.
PropertyPointer::PropertyPointer(int32_t offset, PropertyList* list) : mOffset(offset), mList(list) {}

// The name matters only together with offset -1, where SetList uses it as the key to append.
PropertyPointer::PropertyPointer(int32_t offset, PropertyList* list, const std::string& name)
    : mOffset(offset), mList(list), mName(name)
{
}

PropertyPointer PropertyPointer::GetContent() const
{
    int32_t start = 0;
    int32_t end = 0;
    if (!ContentOf(mList, mOffset, start, end))
        return PropertyPointer(-1, mList);
    return PropertyPointer(start, mList);
}

PropertyPointer PropertyPointer::operator[](int32_t n) const
{
    int32_t start = 0;
    int32_t end = 0;
    int32_t child = -1;
    if (!ContentOf(mList, mOffset, start, end) || !mList->GetChildOffset(start, end, n, child))
        return PropertyPointer(-1, mList);
    return PropertyPointer(child, mList);
}

// A missing key gives -1 without its name, so SetList on the result returns false; only the list's
// own subscript keeps the name for a later append.
PropertyPointer PropertyPointer::operator[](const char* key) const
{
    int32_t start = 0;
    int32_t end = 0;
    if (!ContentOf(mList, mOffset, start, end))
        return PropertyPointer(-1, mList);
    return PropertyPointer(mList->FindKey(key, start, end), mList);
}

int32_t PropertyPointer::GetCount() const
{
    if (mList == nullptr || mOffset == -1)
        return 0;
    int32_t start = 0;
    int32_t end = 0;
    if (ContentOf(mList, mOffset, start, end))
        return mList->CountChildren(start, end);
    // An offset that is not on a container is taken as the start of a level, which is what
    // GetContent returns.
    return mList->CountChildren(mOffset);
}

bool PropertyPointer::HasKey(const char* key) const
{
    int32_t start = 0;
    int32_t end = 0;
    return ContentOf(mList, mOffset, start, end) && mList->FindKey(key, start, end) >= 0;
}

bool PropertyPointer::IsContainer() const
{
    return mList != nullptr && mList->IsContainerAt(mOffset);
}

bool PropertyPointer::IsSInt32() const
{
    return mList != nullptr && mList->IsSInt32At(mOffset);
}

bool PropertyPointer::IsSInt64() const
{
    return mList != nullptr && mList->IsSInt64At(mOffset);
}

bool PropertyPointer::IsFloat64() const
{
    return mList != nullptr && mList->IsFloat64At(mOffset);
}

bool PropertyPointer::IsBool() const
{
    return mList != nullptr && mList->IsBoolAt(mOffset);
}

bool PropertyPointer::IsString() const
{
    return mList != nullptr && mList->IsStringAt(mOffset);
}

bool PropertyPointer::IsBinary() const
{
    return mList != nullptr && mList->IsBinaryAt(mOffset);
}

// A failed read logs and gives 0, which looks the same as a stored 0; GetSInt32 tells the two
// apart and does not log.
int32_t PropertyPointer::AsSInt32() const
{
    int32_t value = 0;
    if (mList != nullptr && mList->GetSInt32At(mOffset, value))
        return value;
    MORV_LOG_ERROR(kModule, "error: property is not of type SInt32");
    return 0;
}

int64_t PropertyPointer::AsSInt64() const
{
    int64_t value = 0;
    if (mList != nullptr && mList->GetSInt64At(mOffset, value))
        return value;
    MORV_LOG_ERROR(kModule, "error: property is not of type SInt64");
    return 0;
}

double PropertyPointer::AsFloat64() const
{
    double value = 0.0;
    if (mList != nullptr && mList->GetFloat64At(mOffset, value))
        return value;
    MORV_LOG_ERROR(kModule, "error: property is not of type Float64");
    return 0.0;
}

bool PropertyPointer::AsBool() const
{
    bool value = false;
    if (mList != nullptr && mList->GetBoolAt(mOffset, value))
        return value;
    MORV_LOG_ERROR(kModule, "error: property is not of type bool");
    return false;
}

bool PropertyPointer::GetSInt32(int32_t& out) const
{
    return mList != nullptr && mList->GetSInt32At(mOffset, out);
}

// The text lives in the list's bytes and lasts only until the list changes; nullptr means no valid
// string.
const char* PropertyPointer::GetString() const
{
    const char* text = nullptr;
    if (mList != nullptr && mList->GetStringAt(mOffset, text))
        return text;
    return nullptr;
}

bool PropertyPointer::GetBinary(const void*& data, uint32_t& length) const
{
    return mList != nullptr && mList->GetBinaryAt(mOffset, data, length);
}

bool PropertyPointer::GetNodeContentShallow(PropertyList& out) const
{
    int32_t start = 0;
    int32_t end = 0;
    if (!ContentOf(mList, mOffset, start, end))
        return false;
    // Passes on just the entries inside the container, without its 8 byte header or its end
    // marker: one holding a single SInt32 gives 8 bytes.
    out.SetData(static_cast<const uint8_t*>(mList->GetData()) + start, end - start, false);
    return true;
}

bool PropertyPointer::SetList(const PropertyList& list)
{
    if (mList == nullptr)
        return false;
    if (mOffset != -1) {
        if (!mList->IsContainerAt(mOffset))
            return false;
        return mList->ReplaceContainerContent(mOffset, list);
    }
    if (mName.empty())
        return false;
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the list may be the one written into
    const PropertyList copy(list);
    mList->AddKey(mName.c_str());
    const int32_t container = mList->GetDataUsed();
    mList->BeginNode();
    const bool result = mList->ReplaceContainerContent(container, copy);
    mList->EndNode();
    return result;
}

} // namespace MORV
