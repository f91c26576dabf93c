// Track linking: box distance, confidence gates, shots, the first pass and
// the extension of chain ends.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "MORVPlugin/Vexlune/source/FaceGrouping.h"
#include "MORVPlugin/Vexlune/source/FaceTrackLinking.h"

namespace {

using MORV::CutMap;
using MORV::FrameFace;

// A face with the box (blx, bly) - (blx + width, bly + height).
FrameFace Box(int32_t blx, int32_t bly, int32_t width, int32_t height)
{
    return FrameFace(0.0, 0, blx, bly, blx + width, bly + height, 0.0, 1.0, 0);
}

// A square face of side 25 (perimeter 100) at a frame.
FrameFace At(int32_t frame, int32_t blx, int32_t bly = 0, double confidence = 1.0, int32_t detectorID = 0)
{
    return FrameFace(frame * 0.04, frame, blx, bly, blx + 25, bly + 25, 0.0, confidence, detectorID);
}

void LinkAll(std::vector<FrameFace>& faces, const CutMap& cuts, int32_t skipFrames, int32_t detectorIndex)
{
    for (size_t i = 0; i < faces.size(); ++i)
        MORV::LinkNextFace(i, faces, cuts, skipFrames, detectorIndex);
    MORV::ExtendPaths(faces, cuts, skipFrames);
}

// The tracks as indices into faces, from the paths the request would write.
std::vector<std::vector<size_t>> Tracks(const std::vector<FrameFace>& faces)
{
    std::vector<std::vector<size_t>> tracks;
    for (size_t i = 0; i < faces.size(); ++i) {
        if (!faces[i].hasNext || faces[i].hasPrev)
            continue;
        std::vector<size_t> track;
        for (const FrameFace* f = &faces[i]; f != nullptr; f = f->hasNext ? f->next : nullptr)
            track.push_back(static_cast<size_t>(f - faces.data()));
        tracks.push_back(track);
    }
    return tracks;
}

CutMap Cuts(std::initializer_list<int32_t> frames)
{
    CutMap cuts;
    for (int32_t f : frames)
        cuts[f] = true;
    return cuts;
}

typedef std::vector<std::vector<size_t>> TrackList;

} // namespace

TEST(FaceDistance, CentreDistanceOverMeanPerimeterPlusSizeRatio)
{
    struct Case {
        const char* name;
        FrameFace a;
        FrameFace b;
        double expected;
    };
    const Case cases[] = {
        {"equal boxes", Box(3, 4, 20, 30), Box(3, 4, 20, 30), 0.0},
        // Perimeters 100 and 150, side by side: centre sums differ by 70
        // and 15.
        {"apart, sizes 100 and 150", Box(0, 0, 20, 30), Box(30, 0, 30, 45),
         std::sqrt(35.0 * 35.0 + 7.5 * 7.5) / 125.0 + 0.5},
        {"apart, order swapped", Box(30, 0, 30, 45), Box(0, 0, 20, 30),
         std::sqrt(35.0 * 35.0 + 7.5 * 7.5) / 125.0 + 0.5},
        // Inside a box of perimeter 160: ratio 0.6, the plain distance.
        {"inside, sizes 100 and 160", Box(0, 0, 20, 30), Box(-5, -5, 35, 45), std::sqrt(2.5 * 2.5 + 2.5 * 2.5) / 130.0},
        {"outer first, sizes 160 and 100", Box(-5, -5, 35, 45), Box(0, 0, 20, 30),
         std::sqrt(2.5 * 2.5 + 2.5 * 2.5) / 130.0},
        // Inside a box of perimeter 200: ratio 1, added.
        {"inside, sizes 100 and 200", Box(0, 0, 20, 30), Box(-10, -10, 50, 50), 5.0 / 150.0 + 1.0},
        // Shared edges count as inside.
        {"inside on the bounds", Box(0, 0, 20, 30), Box(0, 0, 25, 30), 2.5 / 105.0},
        // One corner out: the ratio term is added.
        {"one corner out", Box(0, 0, 20, 30), Box(0, 1, 25, 30),
         std::sqrt(2.5 * 2.5 + 1.0 * 1.0) / 105.0 + (110.0 / 100.0 - 1.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameFace a = c.a;
        FrameFace b = c.b;
        EXPECT_EQ(MORV::FaceDistance(a, b), c.expected);
        EXPECT_EQ(a.size, 2.0 * ((c.a.trx - c.a.blx) + (c.a.try_ - c.a.bly)));
        EXPECT_EQ(b.size, 2.0 * ((c.b.trx - c.b.blx) + (c.b.try_ - c.b.bly)));
    }
}

TEST(FaceDistance, BoxesWithoutAPositivePerimeterAreNeverNear)
{
    const FrameFace normal = Box(0, 0, 20, 30);
    const FrameFace degenerate[] = {Box(5, 5, 0, 0), Box(10, 10, -10, -10), Box(0, 0, 40, -40)};
    for (const FrameFace& odd : degenerate) {
        FrameFace a = normal;
        FrameFace b = odd;
        EXPECT_EQ(MORV::FaceDistance(a, b), std::numeric_limits<double>::infinity());
        EXPECT_EQ(MORV::FaceDistance(b, a), std::numeric_limits<double>::infinity());
        FrameFace c = odd;
        EXPECT_EQ(MORV::FaceDistance(b, c), std::numeric_limits<double>::infinity());
    }
    // Coordinates near the ends of the i32 range do not overflow.
    FrameFace wide(0.0, 0, -2147483647, -2147483647, 2147483647, 2147483647, 0.0, 1.0, 0);
    FrameFace same = wide;
    EXPECT_EQ(MORV::FaceDistance(wide, same), 0.0);
    EXPECT_EQ(wide.size, 2.0 * (2.0 * 4294967294.0));
}

TEST(FaceDistance, AKnownSizeIsNotComputedAgain)
{
    FrameFace a = Box(0, 0, 20, 30);
    FrameFace b = Box(0, 0, 20, 30);
    a.size = 200.0; // as if computed before: b is then half its size
    EXPECT_EQ(MORV::FaceDistance(a, b), 1.0);
    EXPECT_EQ(b.size, 100.0);
}

TEST(TrackLinking, ShotEndIsTheFrameBeforeTheNextCut)
{
    const CutMap cuts = Cuts({10, 30});
    const struct {
        int32_t frame;
        int32_t end;
    } cases[] = {{-5, 9}, {0, 9}, {9, 9}, {10, 29}, {29, 29}, {30, 2147483647}, {2147483647, 2147483647}};
    for (const auto& c : cases)
        EXPECT_EQ(MORV::ShotEnd(cuts, c.frame), c.end) << c.frame;
    EXPECT_EQ(MORV::ShotEnd(CutMap(), 4), 2147483647);
}

TEST(TrackLinking, DetectorIndexAndConfidenceGates)
{
    EXPECT_EQ(MORV::DetectorIndexOf("Detector1.bin"), 0);
    EXPECT_EQ(MORV::DetectorIndexOf("Detector2.bin"), 1);
    EXPECT_EQ(MORV::DetectorIndexOf("Detector3.bin"), 2);
    EXPECT_EQ(MORV::DetectorIndexOf("detector1.bin"), 3);
    EXPECT_EQ(MORV::DetectorIndexOf("Detector1.bin "), 3);
    EXPECT_EQ(MORV::DetectorIndexOf("Other.xml"), 3);

    const struct {
        int32_t index;
        int32_t detectorID;
        double confidence;
        bool passes;
    } cases[] = {
        {3, 0, 0.228747, true},  {3, 0, 0.2287469, false}, {3, 1, 0.670906, true}, {3, 2, 0.6709059, false},
        {3, 1, 0.5, false},      {0, 0, 0.157872, true},   {0, 0, 0.15, false},    {0, 1, -1.0, true},
        {0, 2, 0.0, true},       {1, 0, -5.0, true},       {2, 0, 0.0, true},      {1, 1, 0.0, true},
    };
    for (const auto& c : cases) {
        const FrameFace face = At(0, 0, 0, c.confidence, c.detectorID);
        EXPECT_EQ(MORV::PassesConfidenceGate(face, c.index), c.passes)
            << c.index << " " << c.detectorID << " " << c.confidence;
    }
}

TEST(TrackLinking, FarLinksNeedTheFrameGapWithinSkipFrames)
{
    // Same-sized boxes side by side: the distance is the shift over 100.
    const struct {
        int32_t shift;
        int32_t gap;
        int32_t skipFrames;
        bool linked;
    } cases[] = {
        {40, 3, 0, false}, {40, 3, 1, false}, {40, 3, 2, true},  {40, 3, 20, true},  {40, 1, 0, true},
        {30, 3, 0, true},  {30, 90, 0, true}, {30, 90, -7, true}, {43, 1, 0, true},   {44, 1, 20, false},
        {40, 2, -1, false}, {40, 2147483647, 2147483647, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.shift << " " << c.gap << " " << c.skipFrames);
        std::vector<FrameFace> faces = {At(0, 0), At(c.gap, c.shift)};
        LinkAll(faces, CutMap(), c.skipFrames, 1);
        EXPECT_EQ(faces[0].hasNext, c.linked);
        if (c.linked) {
            EXPECT_EQ(faces[0].next, &faces[1]);
            EXPECT_EQ(faces[1].prev, &faces[0]);
            EXPECT_TRUE(faces[1].hasPrev);
            EXPECT_TRUE(faces[1].claimed);
        } else {
            EXPECT_FALSE(faces[1].claimed);
            EXPECT_EQ(faces[0].next, nullptr);
        }
    }
}

TEST(TrackLinking, NoLinkCrossesACut)
{
    for (int32_t cut : {10, 11}) {
        std::vector<FrameFace> faces = {At(9, 0), At(10, 0), At(11, 0)};
        LinkAll(faces, Cuts({cut, 100}), 20, 1);
        const TrackList expected = cut == 10 ? TrackList{{1, 2}} : TrackList{{0, 1}};
        EXPECT_EQ(Tracks(faces), expected) << cut;
    }
}

TEST(TrackLinking, OnlyTheNextFrameWithFacesIsSearched)
{
    // Frame 1 holds a far face only: frame 0 links to nothing in the first
    // pass although frame 2 has its twin; the extension then joins it.
    std::vector<FrameFace> faces = {At(0, 0), At(1, 500), At(2, 0)};
    for (size_t i = 0; i < faces.size(); ++i)
        MORV::LinkNextFace(i, faces, CutMap(), 20, 1);
    EXPECT_FALSE(faces[0].hasNext);
    EXPECT_FALSE(faces[1].hasNext);
}

TEST(TrackLinking, TheNearestCandidateWins)
{
    std::vector<FrameFace> faces = {At(0, 0), At(1, 20), At(1, 5), At(1, 10)};
    LinkAll(faces, CutMap(), 20, 1);
    EXPECT_EQ(Tracks(faces), (TrackList{{0, 2}}));
}

TEST(TrackLinking, TwoFacesOfOneFrameNeverShareASuccessor)
{
    std::vector<FrameFace> faces = {At(0, 0), At(0, 2), At(1, 1)};
    LinkAll(faces, CutMap(), 20, 1);
    EXPECT_EQ(Tracks(faces), (TrackList{{0, 2}}));
    EXPECT_FALSE(faces[1].hasNext);
}

TEST(TrackLinking, AClaimedFaceNearerToTheCandidateKeepsItAway)
{
    // p (frame 0) claims g (frame 1); f of frame 1 lies before g. For the
    // candidate c of frame 2 f is at 0.3, g at 0.1: f does not take c, g does.
    std::vector<FrameFace> faces = {At(0, 40), At(1, 0), At(1, 40), At(2, 30)};
    LinkAll(faces, CutMap(), 20, 1);
    EXPECT_EQ(Tracks(faces), (TrackList{{0, 2, 3}}));
    EXPECT_FALSE(faces[1].hasNext);
}

TEST(TrackLinking, FacesFailingTheGateAreNeitherLinkedNorCandidates)
{
    struct Case {
        int32_t detectorIndex;
        double weakConfidence;
        TrackList expected;
    };
    const Case cases[] = {
        {0, 0.15, TrackList{}},     // the weak face blocks nothing and is skipped
        {0, 0.157872, TrackList{{0, 1, 2}}},
        {1, 0.15, TrackList{{0, 1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detectorIndex);
        // The weak face sits in the middle: forward from it and as the
        // candidate of frame 0.
        std::vector<FrameFace> faces = {At(0, 0), At(1, 0, 0, c.weakConfidence, 0), At(2, 0)};
        for (size_t i = 0; i < faces.size(); ++i)
            MORV::LinkNextFace(i, faces, CutMap(), 20, c.detectorIndex);
        EXPECT_EQ(Tracks(faces), c.expected);
    }
    // A weak face beside a strong one of the same frame: the strong one is
    // taken.
    std::vector<FrameFace> faces = {At(0, 0), At(1, 0, 0, 0.1, 0), At(1, 3)};
    LinkAll(faces, CutMap(), 20, 0);
    EXPECT_EQ(Tracks(faces), (TrackList{{0, 2}}));
}

TEST(TrackLinking, ExtensionReachesTwiceSkipFramesPlusOne)
{
    struct Case {
        int32_t skipFrames;
        int32_t lastFrame;
        int32_t shift;
        CutMap cuts;
        TrackList expected;
    };
    const Case cases[] = {
        {20, 63, 25, CutMap(), TrackList{{0, 1, 3}}},    // 21 + 42, distance 0.25
        {20, 64, 25, CutMap(), TrackList{{0, 1}}},        // one frame too far
        {20, 63, 26, CutMap(), TrackList{{0, 1}}},        // distance 0.26
        {20, 63, 0, Cuts({60}), TrackList{{0, 1}}},       // across a cut
        {0, 23, 0, CutMap(), TrackList{{0, 1, 3}}},       // 21 + 2
        {0, 24, 0, CutMap(), TrackList{{0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.skipFrames << " " << c.lastFrame << " " << c.shift);
        // Frame 22 holds only a far face: the first pass leaves the chain
        // 0-21 open.
        std::vector<FrameFace> faces = {At(0, 0), At(21, 0), At(22, 900), At(c.lastFrame, c.shift)};
        LinkAll(faces, c.cuts, c.skipFrames, 1);
        EXPECT_EQ(Tracks(faces), c.expected);
    }
}

TEST(TrackLinking, ExtensionJoinsSeveralFacesAndFollowsTheNewEnd)
{
    // 0-1 is a chain; 5, 9, 13 and 18 are single faces (the next frame
    // with faces after each holds only a far face), each within reach of
    // the one before (SkipFrames 1: 4 frames) but 18 not of 13.
    std::vector<FrameFace> faces = {At(0, 0),  At(1, 0),    At(2, 900), At(5, 0),   At(6, 900),
                                    At(9, 0),  At(10, 900), At(13, 0),  At(14, 900), At(18, 0)};
    LinkAll(faces, CutMap(), 1, 1);
    EXPECT_EQ(Tracks(faces), (TrackList{{0, 1, 3, 5, 7}}));
}

TEST(TrackLinking, AJoinedChainKeepsItsFaces)
{
    // Chain h0-h1 (frames 0, 1), a far face at 2, chain c0-c1-c2 (frames
    // 3, 4, 5) and a single face z at frame 4 near c0. The extension joins
    // c0 to h1; z must not take c0's place of c1, or c1 and c2 would be in
    // no track.
    std::vector<FrameFace> faces = {At(0, 0), At(1, 0), At(2, 900), At(3, 10), At(4, 10), At(4, 20), At(5, 10)};
    for (size_t i = 0; i < faces.size(); ++i)
        MORV::LinkNextFace(i, faces, CutMap(), 20, 1);
    ASSERT_EQ(Tracks(faces), (TrackList{{0, 1}, {3, 4, 6}}));
    MORV::ExtendPaths(faces, CutMap(), 20);
    EXPECT_EQ(Tracks(faces), (TrackList{{0, 1, 3, 4, 6}}));
    EXPECT_FALSE(faces[5].claimed);
    for (size_t i = 0; i < faces.size(); ++i) {
        if (faces[i].hasNext) {
            EXPECT_EQ(faces[i].next->prev, &faces[i]) << i;
        }
    }
}

TEST(TrackLinking, FacesOutOfFrameOrderStillEndTheWalks)
{
    std::vector<FrameFace> faces = {At(5, 0), At(2, 0), At(9, 0), At(1, 0), At(9, 3), At(3, 0)};
    LinkAll(faces, Cuts({4}), 3, 1);
    for (const std::vector<size_t>& track : Tracks(faces)) {
        EXPECT_GE(track.size(), 2u);
        for (size_t k = 1; k < track.size(); ++k)
            EXPECT_GT(track[k], track[k - 1]);
    }
}

TEST(FacePaths, OnePathPerChainHeadInVectorOrder)
{
    std::vector<FrameFace> faces = {At(0, 0), At(0, 200), At(1, 0), At(1, 200), At(2, 900), At(3, 200)};
    faces[3].angle = 0.25;
    faces[3].detectorID = 2;
    LinkAll(faces, CutMap(), 0, 1);
    ASSERT_EQ(Tracks(faces), (TrackList{{0, 2}, {1, 3, 5}}));
    MORV::FacePathList paths;
    MORV::BuildFacePaths(paths, faces);
    ASSERT_EQ(paths.paths.size(), 2u);
    ASSERT_EQ(paths.paths[0].faces.size(), 2u);
    ASSERT_EQ(paths.paths[1].faces.size(), 3u);
    const MORV::TimedFace& copy = paths.paths[1].faces[1];
    EXPECT_EQ(copy.timeCode, faces[3].timeCode);
    EXPECT_EQ(copy.blx, 200);
    EXPECT_EQ(copy.try_, 25);
    EXPECT_EQ(copy.angle, 0.25);
    EXPECT_EQ(copy.detectorID, 2);
    EXPECT_EQ(paths.paths[1].faces[2].timeCode, faces[5].timeCode);
}
