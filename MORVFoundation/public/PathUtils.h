#pragma once

#include <cstdint>

#include "MORVFoundation/public/UTF8String.h"

namespace MORV {

// Path functions on UTF-8 strings. The separator is "/"; the search for a
// separator accepts "/" and "\".

// Character index of the nearest separator from min(start, characters - 1)
// going towards 0 when backwards (none: -1) or towards the end (none: the
// number of characters). An empty path answers -1.
int32_t FindPathSeparator(const UTF8String& path, int32_t start, bool backwards);
// "/"
UTF8String GetPathSeparator();
// 'dir/file.exe' -> 'file.exe'; 'a/dir/' -> 'dir/'.
UTF8String GetFileName(const UTF8String& path);
// 'dir/file.exe' -> 'dir'; 'a/dir/' -> 'a'.
UTF8String GetParentFolder(const UTF8String& path);
// 'name.tar.gz' -> 'gz'; no dot: empty.
UTF8String GetFileExtension(const UTF8String& path);
// 'name.tar.gz' -> 'name.tar'; no dot: empty.
UTF8String RemoveFileExtension(const UTF8String& path);
// Appends "/" unless the path is non-empty and ends in "/".
void EnsureTrailingSeparator(UTF8String& path);

} // namespace MORV
