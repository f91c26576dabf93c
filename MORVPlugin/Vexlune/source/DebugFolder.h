// The debug images of a single-image request: a folder of this user's own
// in the temporary folder, and the images the loader writes into it.
#pragma once

#include <boost/gil.hpp>

#include "MORVFoundation/public/UTF8String.h"

namespace MORV {

// The folder's name inside the temporary folder.
inline constexpr char kDebugFolderName[] = "Vexlune_Temp_Images";

// The folder of the debug images, made private to this user; false when
// there is none, or the path is a link or a folder of someone else.
bool PrepareDebugFolder();

// Writes the view as "<kDebugFolderName>/<name>" in the temporary folder, a
// JPEG of the pixels (byte 0, byte 1, byte 2, 255); nothing when that fails.
void WriteDebugImage(const UTF8String& name, const boost::gil::rgb8c_view_t& view);

} // namespace MORV
