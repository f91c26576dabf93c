// The debug images of a single-image request: a folder of this user's own
// in the temporary folder, and the images the loader writes into it.
#pragma once

#include <boost/gil.hpp>

#include "MORVFoundation/public/UTF8String.h"

namespace MORV {

// The folder's name inside the temporary folder.
inline constexpr char kDebugFolderName[] = "Vexlune_Temp_Images";

// The folder of the debug images, made (mode 0700) when missing; false when
// there is no temporary folder, or the path is a link, a folder of someone
// else or one that group or others may write.
bool PrepareDebugFolder();

// The debug folder opened for creating files in it (a descriptor the caller
// closes), or -1 when PrepareDebugFolder would refuse it.
int OpenDebugFolder();

// Writes the view as "<kDebugFolderName>/<name>" in the temporary folder, a
// JPEG of the pixels (byte 0, byte 1, byte 2, 255); nothing when that fails
// or the folder is refused. The file is created (mode 0600) without
// following a link; an earlier image of this user under the name (a regular
// file with one link) is replaced, anything else is left as it is and
// nothing is written.
void WriteDebugImage(const UTF8String& name, const boost::gil::rgb8c_view_t& view);

} // namespace MORV
