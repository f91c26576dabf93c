// The elements of a record's array that comes after an array still being
// written: their text goes to an unnamed temporary file as they come (in
// $TMPDIR, else /tmp), so that memory does not hold them until the record
// reaches the array.
#pragma once

#include <cstdio>
#include <string>

namespace VexluneHostTool {

class ElementSpill {
public:
    ElementSpill() = default;
    ~ElementSpill();
    ElementSpill(const ElementSpill&) = delete;
    ElementSpill& operator=(const ElementSpill&) = delete;

    // Appends an element's text; throws a Failure (5) when the file cannot
    // be made or written.
    void Add(const std::string& text);
    size_t Count() const { return mCount; }
    // The file of the texts (null while there are none).
    std::FILE* File() const { return mFile; }

private:
    std::FILE* mFile = nullptr;
    size_t mCount = 0;
};

} // namespace VexluneHostTool
