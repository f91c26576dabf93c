// The labelled photos a filter is fitted on or measured on: each photo's
// path and its labelled face boxes, read from label files ("FILE x y width
// height" lines, a file line without numbers for a photo without faces), and
// decoded as the single-image request decodes an encoded image.
#pragma once

#include <string>
#include <vector>

#include "FaceLabels.h"
#include "MORVFoundation/public/ImageBGRA32.h"

namespace VexluneFilter {

struct LabelledPhoto {
    std::string path;                         // where the photo was found
    std::vector<VexluneBench::FaceBox> faces; // rows counted from the top of the picture
};

// The photos of the label files in order, each looked up by its name in its
// label file's folder, then in the folders given (first hit wins). false
// with a message for a label file that cannot be read or a photo found
// nowhere.
bool readLabelledPhotos(const std::vector<std::string>& labelFiles, const std::vector<std::string>& folders,
                        std::vector<LabelledPhoto>& out, std::string& error);

// The photo's bytes decoded with the module's codecs, as the request's
// "ImageData" is; false with a message.
bool decodePhoto(const std::string& path, MORV::ImageBGRA32& image, std::string& error);

// The bytes of a file; false when it cannot be read.
bool readFileBytes(const std::string& path, std::vector<uint8_t>& bytes);

} // namespace VexluneFilter
