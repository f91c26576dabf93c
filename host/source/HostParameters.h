// Parameter lists as the host builds them for requests. The property list
// class appends binary entries without content only; the host writes such
// entries (an encoded image, raw pixels, an address) byte by byte behind a
// list's own entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "MORVFoundation/public/PropertyList.h"

namespace VexluneHost {

// Appends key and a binary entry holding the bytes to the bytes of a list
// (top level, base tag of the default list).
void AppendBinaryEntry(std::vector<uint8_t>& listBytes, const char* key, const void* data, size_t size);

// The list's bytes followed by one binary entry.
std::vector<uint8_t> ListWithBinary(const MORV::PropertyList& list, const char* key, const void* data, size_t size);

} // namespace VexluneHost
