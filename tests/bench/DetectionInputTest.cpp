/*
 * Checks the readers of detections and of face labels, and the matching of the two. The reader
 * tests are tables: each input goes through read, which turns the boxes or the refusal into one
 * line of text, and expectCase compares that line with the wanted one. The matching test compares
 * counts instead, on a few boxes placed so that their overlaps are clearly above or below the
 * threshold.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "bench/DetectionInput.h"
#include "bench/FaceLabels.h"

namespace {

using VexluneBench::FaceBox;
using VexluneBench::FaceBoxes;

// The boxes read, as "name[x y w h c,...] ..." in name order, or "error: " and
// the message.
std::string summary(bool ok, const FaceBoxes& boxes, const std::string& error)
{
    // On a refusal the boxes are ignored, so the tables say nothing about what a reader leaves in
    // them.
    if (!ok)
        return "error: " + error;
    std::ostringstream s;
    for (const auto& kv : boxes) {
        // The stream's position is 0 only before the first photo, which keeps the separating space
        // between photos and off the front.
        s << (s.tellp() > 0 ? " " : "") << kv.first << "[";
        for (size_t i = 0; i < kv.second.size(); ++i) {
            const FaceBox& b = kv.second[i];
            // The confidence is printed for labels too, which is why the label tables expect a 0
            // after the four box numbers.
            s << (i ? "," : "") << b.x << " " << b.y << " " << b.width << " " << b.height << " " << b.confidence
              << (b.profile ? " profile" : "");
        }
        s << "]";
    }
    return s.str();
}

using Reader = bool (*)(std::istream&, FaceBoxes&, std::string&);

// Starts with empty boxes and an empty message for each case, so nothing carries over from one row
// to the next.
std::string read(Reader reader, const std::string& text)
{
    std::istringstream in(text);
    FaceBoxes boxes;
    std::string error;
    const bool ok = reader(in, boxes, error);
    return summary(ok, boxes, error);
}

struct Case {
    const char* what;
    const char* input;
    const char* want; // the summary, or the start of "error: ..." and a part of the message after "..."
};

void expectCase(const Case& c, const std::string& got)
{
    const std::string want = c.want;
    const size_t dots = want.find("...");
    if (dots == std::string::npos) {
        EXPECT_EQ(got, want) << c.what;
    } else {
        EXPECT_EQ(got.substr(0, dots), want.substr(0, dots)) << c.what << ": " << got;
        // When the wanted text ends in "..." the part searched for is empty and is found in any
        // string, so only the start is tested.
        EXPECT_NE(got.find(want.substr(dots + 3)), std::string::npos) << c.what << ": " << got;
    }
}

void expectAll(Reader reader, std::initializer_list<Case> cases)
{
    for (const Case& c : cases)
        expectCase(c, read(reader, c.input));
}

// The folder is dropped from the name, and a name may hold spaces and numbers. Only the last six
// numbers of a face line belong to the face, so "IMG 0001 1 2 3 4 0.75 2" keeps 0001 in the name;
// "scan 7 of 9" has too few numbers at its end and is a photo without faces. The sixth number does
// not appear in the summary. A repeated name adds faces to the same photo.
TEST(DetectionInput, ReadsVexluneDetectLines)
{
    expectAll(VexluneBench::readDetections, {
        {"photos searched, with and without faces, and the time line", "dir/a.jpg\ndir/a.jpg 1 2 3 4 0.5 0\n"
                                                                        "dir/c.jpg\n# seconds 0.25\n",
         "a.jpg[1 2 3 4 0.5] c.jpg[]"},
        {"a space in the file name", "my photos/b c.jpg\nmy photos/b c.jpg 10 20 30 40 0.9 1\n",
         "b c.jpg[10 20 30 40 0.9]"},
        {"a file name ending in a number", "IMG 0001\nIMG 0001 1 2 3 4 0.75 2\nscan 7 of 9\n",
         "IMG 0001[1 2 3 4 0.75] scan 7 of 9[]"},
        {"face lines without a file line, blank lines and CRLF ends", "\r\na.jpg 1 2 3 4 0.5 0\r\n\r\n"
                                                                     "a.jpg 5 6 7 8 0.25 0\r\n",
         "a.jpg[1 2 3 4 0.5,5 6 7 8 0.25]"},
        {"tabs between the numbers", "a.jpg\t1\t2\t3\t4\t0.5\t0\n", "a.jpg[1 2 3 4 0.5]"},
        {"nothing but comments", "# seconds 0.1\n\n", "error: names no photo..."},
        {"an empty input", "", "error: names no photo..."},
        {"a JSON record among the lines", "a.jpg\n{\"input\":\"b.jpg\",\"faces\":[]}\n",
         "error: line 2: a JSON value..."},
        {"bytes of no text", "a.jpg\n\x89PNG\x01\x1a\n", "error: line 2: not text..."},
        {"a face of negative size", "a.jpg 1 2 -3 4 0.5 0\n", "error: line 1: ...negative"},
    });
}

// The same entry point as for the plain lines has to recognise JSON by itself, even after blank
// lines. Errors count records from 1, not lines, as a record may span several. A filterScore takes
// the place of the score for its own face only: the first face gives -0.25 although its score is
// 0.9, the second keeps 0.75. Unlike in the line format, a photo named twice is refused.
TEST(DetectionInput, ReadsVexluneHostRecords)
{
    expectAll(VexluneBench::readDetections, {
        {"JSON Lines of stills", "{\"input\":\"d/a.jpg\",\"width\":9,\"height\":9,\"filtered\":true,\"faces\":"
                                 "[{\"box\":{\"x\":1,\"y\":2,\"width\":3,\"height\":4},\"score\":1.5}]}\n"
                                 "{\"input\":\"d/c d.png\",\"faces\":[]}\n",
         "a.jpg[1 2 3 4 1.5] c d.png[]"},
        {"the filter's margin where the filter ran, the score elsewhere",
         "{\"input\":\"a.jpg\",\"faces\":[{\"box\":{\"x\":1,\"y\":2,\"width\":3,\"height\":4},\"score\":0.9,"
         "\"filterScore\":-0.25},{\"box\":{\"x\":5,\"y\":6,\"width\":7,\"height\":8},\"score\":0.75}]}\n",
         "a.jpg[1 2 3 4 -0.25,5 6 7 8 0.75]"},
        {"indented records (--pretty) after blank lines",
         "\n  \n{\n  \"input\": \"a.jpg\",\n  \"faces\": [\n    {\"box\": {\"x\": 1, \"y\": 2, \"width\": 3, "
         "\"height\": 4},\n     \"score\": -0.5}\n  ]\n}\n{\"input\":\"b.jpg\",\"faces\":[]}",
         "a.jpg[1 2 3 4 -0.5] b.jpg[]"},
        {"an input the host could not read", "{\"input\":\"a.jpg\",\"faces\":[]}\n"
                                             "{\"input\":\"b.jpg\",\"error\":\"cannot read b.jpg\"}\n",
         "error: record 2: b.jpg: the host could not read it..."},
        {"a video's record", "{\"input\":\"clip.y4m\",\"frames\":[],\"tracks\":[]}\n",
         "error: record 1: clip.y4m: a video's record..."},
        {"a record cut off", "{\"input\":\"a.jpg\",\"faces\":[]}\n{\"input\":\"b.jpg\",\"fa",
         "error: record 2: not JSON..."},
        {"an object that is not a record", "{\"name\":\"a.jpg\"}\n", "error: record 1: not a vexlune-host record..."},
        {"a record without faces", "{\"input\":\"a.jpg\"}\n", "error: record 1: a.jpg: no \"faces\" list..."},
        {"a face without a score", "{\"input\":\"a.jpg\",\"faces\":[{\"box\":{\"x\":1,\"y\":2,\"width\":3,"
                                   "\"height\":4}}]}\n",
         "error: record 1: a.jpg: a face without a box..."},
        {"a box of text", "{\"input\":\"a.jpg\",\"faces\":[{\"box\":{\"x\":\"1\",\"y\":2,\"width\":3,"
                          "\"height\":4},\"score\":1}]}\n",
         "error: record 1: a.jpg: a face without a box..."},
        {"a photo named twice", "{\"input\":\"a.jpg\",\"faces\":[]}\n{\"input\":\"a.jpg\",\"faces\":[]}\n",
         "error: record 2: a.jpg: named twice..."},
        {"a value after the records that is no object", "{\"input\":\"a.jpg\",\"faces\":[]}\n42\n",
         "error: record 2: not a vexlune-host record..."},
    });
}

// A note needs a space before its '#', otherwise it sticks to the last number and makes it
// unreadable, as in 4#x. The word profile is accepted only after a complete box, once and in lower
// case. 1e999 is refused because it is beyond the range of a double.
TEST(FaceLabels, ReadsNotesAndRefusesWhatIsNoLabel)
{
    expectAll(VexluneBench::readFaceBoxes, {
        {"faces, a photo without faces and comment lines", "# header\na.jpg 1 2 3 4\nb.jpg\n  # indented\n",
         "a.jpg[1 2 3 4 0] b.jpg[]"},
        {"notes after a face and after a photo without faces",
         "a.jpg 1 2 3 4 # profile, half hidden\nb.jpg # a painting: no face labelled\n", "a.jpg[1 2 3 4 0] b.jpg[]"},
        {"a note without a space before it is part of the number", "a.jpg 1 2 3 4#x\n",
         "error: line 1: not a number: 4#x"},
        {"too few numbers", "a.jpg 1 2 3\n", "error: line 1: expected FILE x y width height"},
        {"a number out of range", "a.jpg 1 2 3 1e999\n", "error: line 1: not a number: 1e999"},
        {"a side view, and a note after it", "a.jpg 1 2 3 4 profile\na.jpg 5 6 7 8 profile # left eye hidden\n",
         "a.jpg[1 2 3 4 0 profile,5 6 7 8 0 profile]"},
        {"another word after the box", "a.jpg 1 2 3 4\nb.jpg 1 2 3 4 frontal\n",
         "error: line 2: a face line may end with the word profile and no other word: frontal"},
        {"the word before the box", "a.jpg profile 1 2 3 4\n",
         "error: line 1: nothing but a note may follow the word profile: 1"},
        {"the word twice", "a.jpg 1 2 3 4 profile profile\n",
         "error: line 1: nothing but a note may follow the word profile: profile"},
        {"the word without a box", "a.jpg profile\n", "error: line 1: expected FILE x y width height"},
        {"the word in capitals is another word", "a.jpg 1 2 3 4 Profile\n",
         "error: line 1: a face line may end with the word profile and no other word: Profile"},
    });
}

// A side view is optional: a hit on it counts in profilesFound and not as a true positive, and
// leaving it unfound is no miss. It absorbs one hit only, so a second one on the same face is a
// false positive.
TEST(FaceLabels, AProfileFaceMayBeFoundAndIsNeverMissed)
{
    const FaceBox frontal{0, 0, 40, 40};
    // The confidence has to be written out here to reach the profile flag behind it.
    const FaceBox side{100, 0, 40, 40, 0.0, true};
    const FaceBox onFrontal{2, 2, 40, 40}, onSide{102, 0, 40, 40}, elsewhere{300, 300, 40, 40};
    // Against frontal the intersection is 0, as the boxes only share the edge at x 40. Against
    // side it is 10 * 40 = 400 in a union of 2800 + 1600 - 400 = 4000, an overlap of 0.1.
    const FaceBox overBoth{40, 0, 70, 40}; // touches both, overlaps neither by 0.3
    // Hides the Case of the reader tables inside this test. The four counts are given in the order
    // of the members: found, falses, misses, profiles.
    struct Case {
        const char* what;
        std::vector<FaceBox> labels, detections;
        int found, falses, misses, profiles;
    };
    // onFrontal overlaps its face by 1444 / 1756, about 0.82, and onSide by 1520 / 1680, about
    // 0.90, both well above 0.3. The last row lists the side view first, so the result must not
    // depend on the frontal face leading the labels.
    const Case cases[] = {
        {"the side view found", {frontal, side}, {onFrontal, onSide}, 1, 0, 0, 1},
        {"the side view not found: no miss", {frontal, side}, {onFrontal}, 1, 0, 0, 0},
        {"a second hit on the side view is false", {side}, {onSide, onSide}, 0, 1, 0, 1},
        {"a hit on neither", {frontal, side}, {overBoth, elsewhere}, 0, 2, 1, 0},
        {"side views alone, nothing found", {side, side}, {}, 0, 0, 0, 0},
        {"the frontal face takes the hit closest to it", {side, frontal}, {onFrontal, onSide}, 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        const VexluneBench::MatchCounts m = VexluneBench::matchFaces(c.labels, c.detections, 0.3);
        EXPECT_EQ(m.truePositives, c.found) << c.what;
        EXPECT_EQ(m.falsePositives, c.falses) << c.what;
        EXPECT_EQ(m.misses, c.misses) << c.what;
        EXPECT_EQ(m.profilesFound, c.profiles) << c.what;
    }
}

} // namespace
