/*
 * Keeps a process-wide map from module handle to resource table and searches a table linearly by
 * name and type. Modules register first; FindModuleResource then searches under the same lock, and
 * the load and exists calls put an ASCII check in front of it. Only the table's pointer and count
 * are stored, so the data handed out is the module's own memory, not a copy.
 */
#include "MORVFoundation/private/ResourceUtils.h"

#include <map>
#include <mutex>
#include <utility>

#include "MORVFoundation/private/Debug.h"

namespace MORV {

namespace {

const char* const kModule = "MORVFoundation";

struct ResourceTable {
    const ModuleResource* entries;
    size_t count;
};

// Function-local, so that registrations made by static initialisers of any
// unit find it made.
std::mutex& TablesLock()
{
    // Allocated and never deleted, as is the map below, so that both still exist for calls made
    // while static destructors run.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::map<ModuleHandle, ResourceTable>& Tables()
{
    static std::map<ModuleHandle, ResourceTable>* tables = new std::map<ModuleHandle, ResourceTable>;
    return *tables;
}

// Folds a to z by hand, so the locale has no say: "Icon" equals "ICON", while non-ASCII bytes must
// match exactly. A null on either side matches nothing, not even another null.
bool SameName(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char x = *a;
        char y = *b;
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    // At least one string has ended here; "AB" against "ABC" compares the terminator with 'C' and
    // fails.
    return *a == *b;
}

void CheckASCII(const UTF8String& inResourceName, const UTF8String& inResourceType)
{
    MORV_ASSERT_IN(kModule,
                   MORV::utf8is_ascii(inResourceName.c_str()) && MORV::utf8is_ascii(inResourceType.c_str()));
}

} // namespace

void RegisterModuleResources(ModuleHandle module, const ModuleResource* table, size_t count)
{
    std::lock_guard<std::mutex> lock(TablesLock());
    if (table == nullptr)
        Tables().erase(module);
    else
        Tables()[module] = ResourceTable{table, count};
}

bool FindModuleResource(ModuleHandle module, const UTF8String& name, const UTF8String& type, const void** data,
                        uint32_t* size)
{
    std::lock_guard<std::mutex> lock(TablesLock());
    const auto found = Tables().find(module);
    if (found == Tables().end())
        return false;
    for (size_t i = 0; i < found->second.count; ++i) {
        const ModuleResource& resource = found->second.entries[i];
        if (SameName(resource.name, name.c_str()) && SameName(resource.type, type.c_str())) {
            if (data != nullptr)
                *data = resource.data;
            // An entry without data reports size 0 whatever its size field holds, which keeps
            // LoadModuleResource from copying out of null.
            if (size != nullptr)
                *size = resource.data != nullptr ? resource.size : 0;
            return true;
        }
    }
    return false;
}

bool LoadModuleResource(ModuleHandle module, const UTF8String& name, const UTF8String& type,
                        std::vector<char>& out)
{
    CheckASCII(name, type);
    const void* data = nullptr;
    uint32_t size = 0;
    if (!FindModuleResource(module, name, type, &data, &size))
        return false;
    if (size != 0) {
        const char* bytes = static_cast<const char*>(data);
        out.assign(bytes, bytes + size);
    }
    return true;
}

bool ModuleResourceExists(ModuleHandle module, const UTF8String& name, const UTF8String& type)
{
    CheckASCII(name, type);
    return FindModuleResource(module, name, type, nullptr, nullptr);
}

} // namespace MORV
