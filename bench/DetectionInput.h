// The faces a finder reported, read from either of the two forms the project's
// tools write: vexlune-detect's lines or vexlune-host's JSON records.
#pragma once

#include <istream>
#include <string>

#include "FaceLabels.h"

namespace VexluneBench {

// Detections by photo (the last path component), every photo named listed
// even without faces. The form is told by the first non-blank character:
//  '{'  vexlune-host's records (JSON Lines, or indented with --pretty): one
//       object per still, {"input": FILE, "faces": [{"box": {"x", "y",
//       "width", "height"}, "score": S}, ...]}; the confidence is the face's
//       "filterScore" where the filter ran, else its "score".
//       A record of an input the host could not read, a video's record, a
//       photo named twice or anything but such objects is an error.
//  else vexlune-detect's lines: "FILE" alone for a photo searched and
//       "FILE x y width height confidence detectorID" for a face (the last six
//       words numbers, so that FILE may hold spaces); blank lines and lines
//       starting with '#' are skipped. A line with bytes of no text or a JSON
//       value among the lines is an error.
// An input naming no photo is an error as well. false with a message naming
// the line or the record.
bool readDetections(std::istream& in, FaceBoxes& out, std::string& error);

} // namespace VexluneBench
