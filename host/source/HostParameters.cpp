/*
 * Builds a binary entry behind a list's serialised bytes: the key entry, a tag word, a length
 * word, then the payload. ListWithBinary works on a copy, so the source list is unchanged.
 */
#include "host/source/HostParameters.h"

namespace VexluneHost {

namespace {

void AppendU32(std::vector<uint8_t>& out, uint32_t v)
{
    // Low byte first whatever the machine's byte order: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace

void AppendBinaryEntry(std::vector<uint8_t>& listBytes, const char* key, const void* data, size_t size)
{
    // A temporary list serialises the key, which keeps that layout in one place.
    MORV::PropertyList keyEntry;
    keyEntry.AddKey(key);
    const uint8_t* k = static_cast<const uint8_t*>(keyEntry.GetData());
    listBytes.insert(listBytes.end(), k, k + keyEntry.GetDataUsed());
    AppendU32(listBytes, MORV::PropertyList::kDefaultBaseTag | MORV::PropertyList::kTypeBinary);
    AppendU32(listBytes, static_cast<uint32_t>(size));
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (size > 0)
        listBytes.insert(listBytes.end(), bytes, bytes + size);
}

std::vector<uint8_t> ListWithBinary(const MORV::PropertyList& list, const char* key, const void* data, size_t size)
{
    const uint8_t* own = static_cast<const uint8_t*>(list.GetData());
    std::vector<uint8_t> bytes(own, own + list.GetDataUsed());
    AppendBinaryEntry(bytes, key, data, size);
    return bytes;
}

} // namespace VexluneHost
