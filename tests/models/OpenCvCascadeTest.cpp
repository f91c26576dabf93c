/*
 * Checks the reader that turns OpenCV's cascade XML into stages, weak classifiers and features,
 * before any planning. Shipped cascades are read from disk and compared with known sizes and
 * stored values, while small cascades built in memory go through the stream parser. The in-memory
 * text is valid by default, and the refusal cases each spoil one piece of it, so the test that
 * reads it unchanged is the control for them. Refusals are expected as ModelCompileError.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "models/compiler/ModelCompileError.h"
#include "models/compiler/OpenCvCascade.h"

using namespace VexluneModels;

namespace {

std::string cascadeFile(const std::string& name) { return std::string(VEXLUNE_HAARCASCADE_DIR) + "/" + name; }

// Expected shape of one cascade file; weak is the total over all its stages, not a count per
// stage.
struct ShippedCascade {
    const char* file;
    int width, height;
    size_t stages, weak;
};

} // namespace

TEST(OpenCvCascade, ReadsTheShippedStumpCascades)
{
    const ShippedCascade cases[] = {
        {"haarcascade_frontalface_default.xml", 24, 24, 25, 2913},
        {"haarcascade_frontalface_alt.xml", 20, 20, 22, 2135},
        {"haarcascade_frontalface_alt_tree.xml", 20, 20, 47, 8468},
        {"haarcascade_profileface.xml", 20, 20, 26, 2609},
    };
    for (const ShippedCascade& c : cases) {
        SCOPED_TRACE(c.file);
        OpenCvCascade cascade = readOpenCvCascade(cascadeFile(c.file));
        EXPECT_EQ(cascade.width, c.width);
        EXPECT_EQ(cascade.height, c.height);
        EXPECT_EQ(cascade.stages.size(), c.stages);
        // For the three frontal cascades these totals equal the stump counts expected in
        // CascadePlanTest.cpp, because planning keeps every stump. A new cascade file means
        // changing both tables.
        EXPECT_EQ(cascade.weakCount(), c.weak);
        for (const CascadeStage& s : cascade.stages)
            for (const CascadeWeakClassifier& w : s.weak)
                EXPECT_TRUE(w.isStump());
    }
}

// The reader must keep the numbers as the file has them, with signs and weights untouched. Scaling
// comes later: planning turns this threshold of -0.0315 into 0.1059.
TEST(OpenCvCascade, FirstStumpOfDefaultAsStored)
{
    OpenCvCascade c = readOpenCvCascade(cascadeFile("haarcascade_frontalface_default.xml"));
    const CascadeWeakClassifier& w = c.stages[0].weak[0];
    EXPECT_DOUBLE_EQ(c.stages[0].threshold, -5.0425500869750977);
    // Asserted rather than expected, because the lines below index the node.
    ASSERT_EQ(w.nodes.size(), 1u);
    // A child above zero is a node index, while zero or a negative number is a negated leaf index.
    // So 0 means leaf 0 and -1 means leaf 1, and this single node chooses between the two leaves.
    EXPECT_EQ(w.nodes[0].left, 0);
    EXPECT_EQ(w.nodes[0].right, -1);
    EXPECT_EQ(w.nodes[0].featureIndex, 0);
    EXPECT_DOUBLE_EQ(w.nodes[0].threshold, -3.1511999666690826e-02);
    EXPECT_DOUBLE_EQ(w.leaves[0], 2.0875380039215088);
    EXPECT_DOUBLE_EQ(w.leaves[1], -2.2172100543975830);
    ASSERT_EQ(c.features[0].rects.size(), 2u);
    EXPECT_EQ(c.features[0].rects[1].y, 7);
    EXPECT_EQ(c.features[0].rects[1].weight, 3.0);
    EXPECT_FALSE(c.features[0].tilted);
}

// Reading accepts weak classifiers with more than one node. It is planCascade that refuses this
// same file as "not a stump", so the reader must deliver the tree whole.
TEST(OpenCvCascade, TreeCascadeReadsWithAllNodes)
{
    OpenCvCascade c = readOpenCvCascade(cascadeFile("haarcascade_frontalface_alt2.xml"));
    EXPECT_EQ(c.stages[0].weak[0].nodes.size(), 2u);
    EXPECT_FALSE(c.stages[0].weak[0].isStump());
}

namespace {

// A small valid cascade; each malformed case below changes one piece.
std::string miniCascade(const std::string& width = "4", const std::string& stageType = "BOOST",
                        const std::string& nodes = "0 -1 0 0.5", const std::string& leaves = "-1. 1.",
                        const std::string& rect = "0 0 4 2 -1.", const std::string& root = "cascade")
{
    // The second rectangle is fixed and ends at x = 2 + 2 = 4, just inside the default window.
    // Node text is in the order left child, right child, feature index, threshold. The XML
    // declaration, the comment and maxWeakCount are there so that the parser has to cope with
    // them.
    return "<?xml version=\"1.0\"?>\n<!-- a comment -->\n<opencv_storage>\n<" + root +
           " type_id=\"opencv-cascade-classifier\"><stageType>" + stageType +
           "</stageType><featureType>HAAR</featureType><height>4</height><width>" + width +
           "</width><stages><_><maxWeakCount>1</maxWeakCount><stageThreshold>-0.5</stageThreshold>"
           "<weakClassifiers><_><internalNodes>" + nodes + "</internalNodes><leafValues>" + leaves +
           "</leafValues></_></weakClassifiers></_></stages><features><_><rects><_>" + rect +
           "</_><_>2 0 2 2 2.</_></rects></_></features></" + root + ">\n</opencv_storage>\n";
}

} // namespace

TEST(OpenCvCascade, MiniCascadeReads)
{
    std::istringstream in(miniCascade());
    OpenCvCascade c = parseOpenCvCascade(in, "mini");
    EXPECT_EQ(c.width, 4);
    ASSERT_EQ(c.stages.size(), 1u);
    EXPECT_DOUBLE_EQ(c.stages[0].threshold, -0.5);
    EXPECT_EQ(c.features[0].rects[0].height, 2);
}

TEST(OpenCvCascade, RefusesMalformedFiles)
{
    // The message is a fragment that the error must contain, which shows that the text was refused
    // for the intended reason and not for some other fault.
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    // Some cases depend on detail. The missing width cuts the 16 characters of "<width>4</width>".
    // A window of 2 would also leave the rectangles outside, so expecting "out of range" means the
    // window size is reported first. The rectangle moved to x = 1 ends at 1 + 4 = 5, past the
    // width of 4. Child 1 would be a second node and child -2 a third leaf, neither of which
    // exists. The value 1e999 is too large for a double.
    const Case cases[] = {
        {"not XML", "<opencv_storage><cascade>", "XML error"},
        {"old format", miniCascade("4", "BOOST", "0 -1 0 0.5", "-1. 1.", "0 0 4 2 -1.", "haarcascade_x"),
         "opencv-cascade-classifier"},
        {"missing width", miniCascade("4").replace(miniCascade("4").find("<width>"), 16, ""), "<width>"},
        {"width not a number", miniCascade("four"), "not a number"},
        {"width fractional", miniCascade("4.5"), "integer"},
        {"window too small", miniCascade("2"), "out of range"},
        {"window too large", miniCascade("100000"), "out of range"},
        {"not boosted", miniCascade("4", "GENTLE"), "not BOOST"},
        {"feature index out of range", miniCascade("4", "BOOST", "0 -1 1 0.5"), "feature index 1"},
        {"negative feature index", miniCascade("4", "BOOST", "0 -1 -3 0.5"), "feature index -3"},
        {"leaf index out of range", miniCascade("4", "BOOST", "0 -2 0 0.5"), "child -2"},
        {"node index out of range", miniCascade("4", "BOOST", "1 -1 0 0.5"), "child 1"},
        {"nodes not groups of four", miniCascade("4", "BOOST", "0 -1 0"), "internal nodes"},
        {"rectangle outside", miniCascade("4", "BOOST", "0 -1 0 0.5", "-1. 1.", "1 0 4 2 -1."), "outside"},
        {"rectangle empty", miniCascade("4", "BOOST", "0 -1 0 0.5", "-1. 1.", "0 0 0 2 -1."), "outside"},
        {"rectangle short", miniCascade("4", "BOOST", "0 -1 0 0.5", "-1. 1.", "0 0 4 -1."), "x y width"},
        {"threshold not finite", miniCascade("4", "BOOST", "0 -1 0 1e999"), "out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.text);
        try {
            parseOpenCvCascade(in, "mini.xml");
            // Reached only when parsing did not throw; without it an accepted malformed file would
            // pass unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const ModelCompileError& e) {
            // The name given to the parser must appear in the error, so that a user can tell which
            // file is at fault.
            EXPECT_NE(std::string(e.what()).find("mini.xml"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// A file that cannot be opened gives the same exception type as a malformed one, so callers need
// only one handler.
TEST(OpenCvCascade, MissingFileIsAnError)
{
    EXPECT_THROW(readOpenCvCascade("/nonexistent/cascade.xml"), ModelCompileError);
}
