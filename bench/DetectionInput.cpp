/*
 * Reads detections for scoring from either of two text forms into one table of boxes keyed by file
 * name. readDetections takes in the whole input, picks the form by its first non-blank character
 * and hands the text to the line reader or the JSON record reader. Both enter a photo even if it
 * has no faces, so that it still counts as searched. They add to the table without clearing it,
 * and stop at the first error, which may leave earlier entries behind.
 */
#include "DetectionInput.h"

#include <iterator>
#include <set>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

namespace VexluneBench {

namespace {

const size_t kFaceNumbers = 6; // x y width height confidence detectorID

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The last `count` words of the line as numbers and the text before them (the
// file name, which may hold spaces); false when the line has fewer words or
// one of them is not a number.
bool splitTrailingNumbers(const std::string& line, size_t count, std::string& head, std::vector<double>& numbers)
{
    // Words are taken from the end backwards, because only the numbers have a known count. "my
    // photo.jpg 10 20 30 40 0.9 1" fills numbers from index 5 down to 0 and leaves "my photo.jpg"
    // as the head.
    numbers.assign(count, 0.0);
    size_t end = line.size();
    for (size_t k = count; k-- > 0;) {
        while (end > 0 && isBlank(line[end - 1]))
            --end;
        size_t start = end;
        while (start > 0 && !isBlank(line[start - 1]))
            --start;
        if (start == end || !parseFiniteNumber(line.substr(start, end - start), numbers[k]))
            return false;
        end = start;
    }
    while (end > 0 && isBlank(line[end - 1]))
        --end;
    head = line.substr(0, end);
    // Six numbers with nothing before them are not a face line; the caller then takes the whole
    // line as a photo's name.
    return !head.empty();
}

bool readDetectLines(std::istream& in, FaceBoxes& out, std::string& error)
{
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string where = "line " + std::to_string(number) + ": ";
        // The cast keeps UTF-8 bytes above 0x7F, negative where char is signed, from being taken
        // for control bytes.
        for (const char c : line)
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r') {
                error = where + "not text (a control byte): neither vexlune-detect lines nor vexlune-host records";
                return false;
            }
        // Blank lines and '#' lines such as "# seconds 1.250000" carry no photo but still count in
        // the line number.
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        if (line[first] == '{') {
            error = where + "a JSON value among vexlune-detect lines (vexlune-host's records start the input)";
            return false;
        }
        std::string file;
        std::vector<double> v;
        if (!splitTrailingNumbers(line, kFaceNumbers, file, v)) {
            size_t end = line.size();
            while (end > 0 && isBlank(line[end - 1]))
                --end;
            // A line that is no face line names a photo. Indexing alone creates its empty entry,
            // and leaves the boxes alone if the name is already there.
            out[fileNameOf(line.substr(0, end))];
            continue;
        }
        if (v[2] < 0.0 || v[3] < 0.0) {
            error = where + "a face of negative width or height";
            return false;
        }
        // The sixth number, v[5], has to parse for the line to count as a face but is not kept.
        // Paths that reduce to the same file name share one list.
        out[fileNameOf(file)].push_back(FaceBox{v[0], v[1], v[2], v[3], v[4]});
    }
    return true;
}

// A number member of a JSON object; false when it is missing or not a number.
bool numberOf(const nlohmann::json& object, const char* key, double& value)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return false;
    value = it->get<double>();
    return true;
}

bool readHostRecord(const nlohmann::json& record, FaceBoxes& out, std::set<std::string>& named, std::string& error)
{
    if (!record.is_object() || !record.contains("input") || !record["input"].is_string()) {
        error = "not a vexlune-host record (an object with \"input\")";
        return false;
    }
    const std::string input = record["input"].get<std::string>();
    // Set ahead of the checks so that each one only appends its reason; cleared again on success.
    error = input + ": ";
    if (record.contains("error")) {
        error += "the host could not read it: " + record["error"].dump();
        return false;
    }
    if (record.contains("frames")) {
        error += "a video's record; only stills are scored";
        return false;
    }
    const auto faces = record.find("faces");
    if (faces == record.end() || !faces->is_array()) {
        error += "no \"faces\" list";
        return false;
    }
    // The full input string is compared here, not the file name used as the key below.
    if (!named.insert(input).second) {
        error += "named twice";
        return false;
    }
    // Taken before the loop so that an empty "faces" list still enters the photo.
    std::vector<FaceBox>& boxes = out[fileNameOf(input)];
    for (const nlohmann::json& face : *faces) {
        FaceBox b;
        // The chain stops at the first missing or non-numeric member, so a box is used only when
        // all five values were read.
        const bool ok = face.is_object() && face.contains("box") && face["box"].is_object() &&
                        numberOf(face["box"], "x", b.x) && numberOf(face["box"], "y", b.y) &&
                        numberOf(face["box"], "width", b.width) && numberOf(face["box"], "height", b.height) &&
                        numberOf(face, "score", b.confidence);
        // Where the filter ran its margin is the face's level (a curve
        // over filtered faces sweeps the filter), else the detector's score.
        if (ok && face.contains("filterScore") && !numberOf(face, "filterScore", b.confidence)) {
            error += "a filterScore that is no number: " + face.dump();
            return false;
        }
        if (!ok || b.width < 0.0 || b.height < 0.0) {
            error += "a face without a box {x, y, width, height} of numbers (sizes not negative) and a score: " +
                     face.dump();
            return false;
        }
        boxes.push_back(b);
    }
    error.clear();
    return true;
}

bool readHostRecords(std::istream& in, FaceBoxes& out, std::string& error)
{
    std::set<std::string> named;
    for (int number = 1;; ++number) {
        in >> std::ws;
        // Whitespace is skipped first so that a trailing newline ends the input here and is not
        // parsed as a broken record. Empty input would also answer true.
        if (in.peek() == std::char_traits<char>::eof())
            return true;
        const std::string where = "record " + std::to_string(number) + ": ";
        nlohmann::json record;
        // Extraction reads a single JSON value and leaves the stream behind it, so records may
        // span several lines or share one.
        try {
            in >> record;
        } catch (const nlohmann::json::exception& e) {
            error = where + "not JSON: " + e.what();
            return false;
        }
        if (!readHostRecord(record, out, named, error)) {
            error = where + error;
            return false;
        }
    }
}

} // namespace

bool readDetections(std::istream& in, FaceBoxes& out, std::string& error)
{
    // The text is held in memory because the form is chosen by looking ahead, after which the
    // chosen reader has to start again from the beginning.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot be read";
        return false;
    }
    const size_t first = text.find_first_not_of(" \t\r\n");
    std::istringstream body(text);
    // Empty or blank input goes to the line reader, which accepts it without entering a photo; the
    // check on out below then turns it into an error.
    const bool json = first != std::string::npos && text[first] == '{';
    if (!(json ? readHostRecords(body, out, error) : readDetectLines(body, out, error)))
        return false;
    if (out.empty()) {
        error = "names no photo: neither vexlune-detect lines nor vexlune-host records";
        return false;
    }
    return true;
}

} // namespace VexluneBench
