/*
 * Splits paths into folder, name and extension by searching for the last separator or dot.
 * Positions are character indexes, and the searches answer -1 when nothing is found going
 * backwards. The name and folder functions share one search, as do the two extension functions, so
 * each pair cuts a path at the same place.
 */
#include "MORVFoundation/public/PathUtils.h"

#include <algorithm>

namespace MORV {

namespace {

// The index must lie within the path; callers clamp it first.
bool IsSeparatorAt(const UTF8String& path, int32_t i)
{
    const char c = *path.CharAt(i);
    return c == '/' || c == '\\';
}

// Character index of the last "." of the file name part, or -1.
int32_t FindExtensionDot(const UTF8String& path)
{
    const int32_t count = path.Length();
    if (count <= 0)
        return -1;
    const int32_t dot = path.ReverseFind(".", count - 1);
    if (dot < 0)
        return -1;
    // A dot of a folder name is no extension.
    const int32_t separator = FindPathSeparator(path, count - 1, true);
    // In 'a.b/c' the dot at 1 lies before the separator at 3, so there is no extension. A leading
    // dot counts: '.name' has the extension 'name'.
    return dot > separator ? dot : -1;
}

// The separator that ends the parent folder (a trailing separator skipped);
// -1 for none and for an empty path.
int32_t LastNameSeparator(const UTF8String& path)
{
    const int32_t count = path.Length();
    if (count <= 0)
        return -1;
    int32_t found = FindPathSeparator(path, count - 1, true);
    // For 'a/dir/' the first search finds 5, the last character, and the second finds 1. For '/'
    // the second starts at -1 and finds nothing.
    if (found == count - 1)
        found = FindPathSeparator(path, count - 2, true);
    return found;
}

} // namespace

int32_t FindPathSeparator(const UTF8String& path, int32_t start, bool backwards)
{
    const int32_t count = path.Length();
    if (count <= 0)
        return -1;
    if (backwards) {
        // A start beyond the end is clamped, and a negative start skips the loop and yields -1.
        for (int32_t i = std::min(start, count - 1); i >= 0; --i) {
            if (IsSeparatorAt(path, i))
                return i;
        }
        return -1;
    }
    for (int32_t i = std::max(start, 0); i < count; ++i) {
        if (IsSeparatorAt(path, i))
            return i;
    }
    return count;
}

UTF8String GetPathSeparator()
{
    return UTF8String("/");
}

UTF8String GetFileName(const UTF8String& path)
{
    const int32_t found = LastNameSeparator(path);
    if (found < 0)
        return path;
    return path.SubString(found + 1, -1);
}

UTF8String GetParentFolder(const UTF8String& path)
{
    const int32_t found = LastNameSeparator(path);
    // Without a separator the path itself comes back, not an empty string, so a loop that climbs
    // folders must stop on an unchanged result.
    if (found < 0)
        return path;
    return path.SubString(0, found);
}

UTF8String GetFileExtension(const UTF8String& path)
{
    const int32_t dot = FindExtensionDot(path);
    if (dot < 0)
        return UTF8String();
    return path.SubString(dot + 1, -1);
}

UTF8String RemoveFileExtension(const UTF8String& path)
{
    const int32_t dot = FindExtensionDot(path);
    if (dot < 0)
        return UTF8String();
    return path.SubString(0, dot);
}

void EnsureTrailingSeparator(UTF8String& path)
{
    const int32_t count = path.Length();
    if (count > 0 && *path.CharAt(count - 1) == '/')
        return;
    path += GetPathSeparator();
}

} // namespace MORV
