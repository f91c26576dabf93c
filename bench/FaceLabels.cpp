/*
 * Turns label or detection text into boxes per image and counts how well a detector's boxes agree
 * with the labels. readFaceBoxes goes through a line word by word, checks numbers with
 * parseFiniteNumber and stores the box under the name fileNameOf gives. matchedDetections and
 * matchFaces both build on matchedLabels, which pairs boxes one to one by intersectionOverUnion,
 * so flags and counts agree for the same input and minOverlap. No state is kept between calls.
 */
#include "FaceLabels.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <tuple>

namespace VexluneBench {

namespace {

const char kProfileWord[] = "profile";

} // namespace

std::string fileNameOf(const std::string& path)
{
    // Only '/' separates components, and a path ending in '/' gives an empty name.
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool parseFiniteNumber(const std::string& token, double& value)
{
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const double d = std::strtod(token.c_str(), &end);
    // The end pointer rejects "12x", and isfinite rejects "inf" and "nan", which strtod accepts.
    // On failure value keeps what it held.
    if (token.empty() || end != token.c_str() + token.size() || errno == ERANGE || !std::isfinite(d))
        return false;
    value = d;
    return true;
}

bool readFaceBoxes(std::istream& in, FaceBoxes& out, std::string& error)
{
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        std::istringstream fields(line);
        std::string file;
        fields >> file;
        // Creates the entry before the rest of the line is parsed, which is how a file name alone
        // gets listed. A file named on several lines collects its boxes in one entry.
        std::vector<FaceBox>& boxes = out[fileNameOf(file)];
        std::vector<double> v;
        std::string token;
        bool profile = false;
        const std::string where = "line " + std::to_string(number) + ": ";
        while (fields >> token) {
            if (token[0] == '#')
                break; // a note to the end of the line
            if (profile) {
                error = where + "nothing but a note may follow the word profile: " + token;
                return false;
            }
            if (token == kProfileWord) {
                profile = true;
                continue;
            }
            double d = 0.0;
            if (!parseFiniteNumber(token, d)) {
                error = where + (token.find_first_of("0123456789") == std::string::npos
                                     ? "a face line may end with the word profile and no other word: "
                                     : "not a number: ") +
                        token;
                return false;
            }
            v.push_back(d);
        }
        // A lone "profile" must not pass as an image without boxes, so it goes on to the size
        // check and fails there.
        if (v.empty() && !profile)
            continue;
        // Zero width or height passes. A fifth number becomes the confidence and later ones are
        // ignored: "a.jpg 10 20 30 40 0.9 1" keeps 0.9 and drops the 1.
        if (v.size() < 4 || v[2] < 0.0 || v[3] < 0.0) {
            error = "line " + std::to_string(number) + ": expected FILE x y width height";
            return false;
        }
        FaceBox box{v[0], v[1], v[2], v[3], v.size() > 4 ? v[4] : 0.0, profile};
        boxes.push_back(box);
    }
    return true;
}

double intersectionOverUnion(const FaceBox& a, const FaceBox& b)
{
    // Clamped at zero, since boxes apart on both axes would otherwise multiply two negative
    // lengths into a positive overlap. Two 10 x 10 boxes shifted by 5 in x give 50 / (200 - 50) =
    // 0.33.
    const double ix = std::max(0.0, std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x));
    const double iy = std::max(0.0, std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y));
    const double inter = ix * iy;
    const double uni = a.width * a.height + b.width * b.height - inter;
    return uni > 0.0 ? inter / uni : 0.0;
}

int frontalFaces(const std::vector<FaceBox>& labels)
{
    return static_cast<int>(std::count_if(labels.begin(), labels.end(), [](const FaceBox& b) { return !b.profile; }));
}

namespace {

// Per detection, the index of the label it is matched to, -1 for none.
std::vector<int> matchedLabels(const std::vector<FaceBox>& labels, const std::vector<FaceBox>& detections,
                               double minOverlap)
{
    std::vector<std::tuple<double, size_t, size_t>> pairs;
    for (size_t i = 0; i < labels.size(); ++i)
        for (size_t j = 0; j < detections.size(); ++j) {
            double o = intersectionOverUnion(labels[i], detections[j]);
            if (o >= minOverlap)
                pairs.emplace_back(o, i, j);
        }
    // Equal overlaps keep label order, then detection order, so ties resolve the same way every
    // time.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) > std::get<0>(b); });
    std::vector<bool> labelTaken(labels.size());
    std::vector<int> label(detections.size(), -1);
    for (const auto& p : pairs) {
        size_t i = std::get<1>(p), j = std::get<2>(p);
        // With overlaps L0-D0 0.8, L0-D1 0.6 and L1-D0 0.5, the first pair is taken and blocks the
        // other two; D1 stays at -1.
        if (labelTaken[i] || label[j] >= 0)
            continue;
        labelTaken[i] = true;
        label[j] = static_cast<int>(i);
    }
    return label;
}

} // namespace

std::vector<bool> matchedDetections(const std::vector<FaceBox>& labels, const std::vector<FaceBox>& detections,
                                    double minOverlap)
{
    const std::vector<int> label = matchedLabels(labels, detections, minOverlap);
    std::vector<bool> matched(detections.size());
    for (size_t j = 0; j < detections.size(); ++j)
        matched[j] = label[j] >= 0;
    return matched;
}

MatchCounts matchFaces(const std::vector<FaceBox>& labels, const std::vector<FaceBox>& detections,
                       double minOverlap)
{
    MatchCounts c;
    for (const int i : matchedLabels(labels, detections, minOverlap))
        if (i >= 0)
            ++(labels[static_cast<size_t>(i)].profile ? c.profilesFound : c.truePositives);
    // For 3 frontal and 1 profile label and 4 detections, of which 2 match frontal faces and 1 the
    // profile, this gives 1 miss and 1 false positive.
    c.misses = frontalFaces(labels) - c.truePositives;
    c.falsePositives = static_cast<int>(detections.size()) - c.truePositives - c.profilesFound;
    return c;
}

} // namespace VexluneBench
