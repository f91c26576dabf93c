/*
 * Turns label files into a list of photos with their face boxes, and loads single photos from
 * disk. readLabelledPhotos resolves each labelled name to an existing file but does not open it;
 * decodePhoto later reads the bytes and decodes them. Failures come back as false, with a message
 * where the function takes an error string.
 */
#include "models/filter/FilterPhotos.h"

#include <cstdint>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

#include "MORVImageEncoding/source/ImageEncoding.h"

namespace VexluneFilter {

namespace {

bool isFile(const std::string& path)
{
    // stat follows symbolic links, so a link to a regular file counts, while a folder of the same
    // name does not.
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    // A bare name gives ".", and "/a.txt" gives an empty folder, which still works because the
    // caller adds "/" before the photo's name.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool readLabelFile(const std::string& labelFile, const std::vector<std::string>& folders,
                        std::vector<LabelledPhoto>& out, std::string& error)
{
    std::ifstream in(labelFile);
    if (!in) {
        error = labelFile + ": cannot be read";
        return false;
    }
    VexluneBench::FaceBoxes boxes;
    if (!VexluneBench::readFaceBoxes(in, boxes, error)) {
        error = labelFile + ": " + error;
        return false;
    }
    // The label file's own folder comes first, so it wins over the given folders when both hold a
    // photo of that name.
    std::vector<std::string> places{folderOf(labelFile)};
    places.insert(places.end(), folders.begin(), folders.end());
    for (const auto& kv : boxes) {
        LabelledPhoto photo;
        for (const std::string& place : places) {
            if (isFile(place + "/" + kv.first)) {
                photo.path = place + "/" + kv.first;
                break;
            }
        }
        // An empty path means that no folder had the file. Photos already appended stay in out
        // when this fails.
        if (photo.path.empty()) {
            error = labelFile + ": " + kv.first + " is in none of the photo folders";
            return false;
        }
        photo.faces = kv.second;
        out.push_back(photo);
    }
    return true;
}

} // namespace

// Appends to out without clearing it; a photo named in two label files is listed twice.
bool readLabelledPhotos(const std::vector<std::string>& labelFiles, const std::vector<std::string>& folders,
                        std::vector<LabelledPhoto>& out, std::string& error)
{
    for (const std::string& f : labelFiles)
        if (!readLabelFile(f, folders, out, error))
            return false;
    return true;
}

bool readFileBytes(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool decodePhoto(const std::string& path, MORV::ImageBGRA32& image, std::string& error)
{
    std::vector<uint8_t> bytes;
    // The upper limit of 2^30 bytes also keeps the size within the int32_t that Decode is given.
    if (!readFileBytes(path, bytes) || bytes.empty() || bytes.size() > (1u << 30)) {
        error = path + ": cannot be read";
        return false;
    }
    MORV::ImageEncoding::RegisterCodecs();
    const int32_t rc =
        MORV::ImageEncoding::Decode(image, bytes.data(), static_cast<int32_t>(bytes.size()), 0, nullptr);
    if (rc != 0) {
        error = path + ": cannot be decoded (" + std::to_string(rc) + ")";
        return false;
    }
    return true;
}

} // namespace VexluneFilter
