#pragma once

#include <cstdint>

#include "MORVFoundation/public/UTF8String.h"

namespace MORV {

// An opaque module token: the load address of a loaded object.
typedef const void* ModuleHandle;

// Folders and files.
bool CreateOneDirectory(const UTF8String& path);          // true when made or already there
bool CreateDirectories(const UTF8String& path, bool recursive);
bool FileExists(const UTF8String& path);                  // folders exist too

// Special folder values (the framework's numbering) and the create flag.
enum : int32_t {
    kSpecialFolderDesktop = 0x10,          // $XDG_DESKTOP_DIR or $HOME/Desktop
    kSpecialFolderAppData = 0x1A,          // $XDG_CONFIG_HOME or $HOME/.config
    kSpecialFolderLocalAppData = 0x1C,     // $XDG_DATA_HOME or $HOME/.local/share
    kSpecialFolderCommonFiles = 0x2B,      // /usr/local/share
    kSpecialFolderCreate = 0x8000          // create the folder when missing
};
// out emptied, then the folder for the value (without trailing separator);
// false with out empty when it cannot be had.
bool GetSpecialFolder(int32_t folderValue, UTF8String& out);

// Kinds of GetSpecialPath.
enum : int32_t {
    kSpecialPathDesktop = 1,
    kSpecialPathCommonFiles = 2,
    kSpecialPathCommonFiles2 = 3,
    kSpecialPathAppData = 4,
    kSpecialPathLocalAppData = 5,
    kSpecialPathAppDataNoCreate = 6,
    kSpecialPathFramework = 7,          // kind 4 + "/Zelbrin/MORV/"
    kSpecialPathKeepTempFiles = 8,      // kind 7 + "morv-keep-temp-files.txt"
    kSpecialPathTemp = 9,               // $TMPDIR or /tmp
    kSpecialPathFacesXML = 10,          // kind 7 + "morv-faces.xml"
    kSpecialPathFacePathsXML = 11,      // kind 7 + "morv-face-paths.xml"
    kSpecialPathThreads = 12,           // kind 7 + "morv-threads.txt"
    kSpecialPathLegacyBase = 13,        // 13 to 16: another product's folders
    kSpecialPathLast = 16
};
// Folder kinds end in "/"; the file kinds end in their file name. A kind
// outside 1..16 answers false with out empty.
bool GetSpecialPath(int32_t kind, UTF8String& out);

// Modules.
// The module that contains the given address (dladdr), by default the module
// this library is linked into; null (logged) on failure.
ModuleHandle GetOwnModuleHandle(const void* addressInside = nullptr);
// The host executable.
ModuleHandle GetHostModuleHandle();
// Full path of the module's file (the host: /proc/self/exe).
UTF8String GetModulePath(ModuleHandle module);
// Kinds 1 and 2: the folder of the module's file followed by "/"; other
// kinds log and give the empty string.
void GetModuleFolder(UTF8String& out, ModuleHandle module, int32_t kind);

} // namespace MORV
