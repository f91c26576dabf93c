// Face boxes per image file, as the label files of the test photographs and
// the detection lines of vexlune-detect give them, and their matching.
#pragma once

#include <istream>
#include <map>
#include <string>
#include <vector>

namespace VexluneBench {

struct FaceBox {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    double confidence = 0.0;
    bool profile = false;  // a labelled side view ("profile"): may be found, never missed
};

// Boxes by image file name (the last path component). Images named without a
// box (a file line without numbers) get an empty entry.
using FaceBoxes = std::map<std::string, std::vector<FaceBox>>;

std::string fileNameOf(const std::string& path);

// The whole token as a finite number (no trailing characters, no overflow).
bool parseFiniteNumber(const std::string& token, double& value);

// Lines "FILE x y width height [more...] [profile]"; '#' starts a comment
// line, and a word starting with '#' a note to the end of its line; a line
// with a file name alone lists the image without boxes. The word "profile"
// after the numbers marks a side view with one eye hidden. false with a
// message naming the line for anything else (another word, a word before a
// number, "profile" without a box).
bool readFaceBoxes(std::istream& in, FaceBoxes& out, std::string& error);

double intersectionOverUnion(const FaceBox& a, const FaceBox& b);

struct MatchCounts {
    int truePositives = 0;   // frontal faces found
    int falsePositives = 0;
    int misses = 0;          // frontal faces not found
    int profilesFound = 0;   // detections matched to profile faces: neither found nor false

    MatchCounts& operator+=(const MatchCounts& o)
    {
        truePositives += o.truePositives;
        falsePositives += o.falsePositives;
        misses += o.misses;
        profilesFound += o.profilesFound;
        return *this;
    }
};

// The frontal (not profile) faces of the boxes: the faces a detector is
// counted on.
int frontalFaces(const std::vector<FaceBox>& labels);

// Greedy matching, best overlap first: every pair of a label and a detection
// of the same image with an overlap of at least minOverlap, taken in order of
// decreasing overlap when neither is taken yet. A profile face is may-find: a
// detection matched to it counts in profilesFound alone, and a profile face
// left unmatched is no miss. matchedDetections: per detection, whether it was
// matched to a label (a profile face too).
std::vector<bool> matchedDetections(const std::vector<FaceBox>& labels, const std::vector<FaceBox>& detections,
                                    double minOverlap);
MatchCounts matchFaces(const std::vector<FaceBox>& labels, const std::vector<FaceBox>& detections,
                       double minOverlap);

} // namespace VexluneBench
