#pragma once

#include <cstdint>
#include <string>

namespace MORV {

class PropertyList;

// A reading handle naming one entry of one list by its byte offset (-1: no
// entry). An offset naming a key works on the value behind it. A pointer to
// a missing keyed entry of a list keeps the name, so that SetList appends it.
class PropertyPointer {
public:
    PropertyPointer(int32_t offset, PropertyList* list);
    PropertyPointer(int32_t offset, PropertyList* list, const std::string& name);

    int32_t GetOffset() const { return mOffset; }
    PropertyList* GetList() const { return mList; }
    const std::string& GetName() const { return mName; }
    bool IsValid() const { return mOffset != -1 && mList != nullptr; }

    // The content of this container (-1 when this is no container).
    PropertyPointer GetContent() const;
    PropertyPointer operator[](int32_t n) const;
    PropertyPointer operator[](const char* key) const;
    // Container: its entries; other entries: the entries from here to the
    // end of the level; offset -1: 0.
    int32_t GetCount() const;
    bool HasKey(const char* key) const;

    bool IsContainer() const;
    bool IsSInt32() const;
    bool IsSInt64() const;
    bool IsFloat64() const;
    bool IsBool() const;
    bool IsString() const;
    bool IsBinary() const;

    // Reading with a report: a mismatch logs "error: property is not of type
    // ..." and answers 0 or false.
    int32_t AsSInt32() const;
    int64_t AsSInt64() const;
    double AsFloat64() const;
    bool AsBool() const;

    // Reading without a report.
    bool GetSInt32(int32_t& out) const;
    const char* GetString() const;
    bool GetBinary(const void*& data, uint32_t& length) const;

    // out becomes a view of exactly this container's content bytes.
    bool GetNodeContentShallow(PropertyList& out) const;
    // Writes list as this container's content, or appends it under the kept
    // name for a missing entry.
    bool SetList(const PropertyList& list);

private:
    int32_t mOffset;
    PropertyList* mList;
    std::string mName;
};

} // namespace MORV
