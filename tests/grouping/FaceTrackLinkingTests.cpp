// Track linking: box distance, confidence gates, shots, the first pass and
// the extension of chain ends.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "MORVPlugin/Vexlune/source/FacePathOutput.h"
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
    MORV::LinkNextFaces(faces, cuts, skipFrames, detectorIndex);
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
    MORV::LinkNextFaces(faces, CutMap(), 20, 1);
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
        MORV::LinkNextFaces(faces, CutMap(), 20, c.detectorIndex);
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
    MORV::LinkNextFaces(faces, CutMap(), 20, 1);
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

TEST(TrackLinking, FacesOutOfFrameOrderAreLinkedInFrameOrder)
{
    // The face list of a host that mixes its frames up: the tracks are those
    // of the faces in frame order.
    std::vector<FrameFace> faces = {At(5, 0), At(2, 0), At(9, 0), At(1, 0), At(9, 3), At(3, 0)};
    LinkAll(faces, Cuts({4}), 3, 1);
    EXPECT_EQ(Tracks(faces), (TrackList{{0, 2}, {3, 1, 5}}));
    for (const std::vector<size_t>& track : Tracks(faces)) {
        for (size_t k = 1; k < track.size(); ++k)
            EXPECT_GT(faces[track[k]].frame, faces[track[k - 1]].frame);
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

namespace {

namespace reference {

// The first linking passes as they were before the faces of a frame were
// ordered by position: every face walks the faces after it. Kept as the
// reference of the links (faces in frame order).
void LinkNextFace(size_t faceIndex, std::vector<FrameFace>& faces, const CutMap& cuts, int32_t skipFrames,
                  int32_t detectorIndex)
{
    const size_t count = faces.size();
    FrameFace& face = faces[faceIndex];
    if (!MORV::PassesConfidenceGate(face, detectorIndex) || faceIndex + 1 == count)
        return;
    const int32_t shotEnd = MORV::ShotEnd(cuts, face.frame);
    size_t first = faceIndex + 1;
    while (first < count && faces[first].frame <= face.frame)
        ++first;
    if (first == count)
        return;
    const int32_t candidateFrame = faces[first].frame;
    const int64_t gapLimit = static_cast<int64_t>(skipFrames) + 1;
    double best = 1e32;
    FrameFace* winner = nullptr;
    size_t scan = faceIndex + 1;
    for (size_t k = first; k < count && faces[k].frame <= candidateFrame; ++k) {
        FrameFace& candidate = faces[k];
        if (candidate.frame > shotEnd)
            break;
        if (candidate.claimed || !MORV::PassesConfidenceGate(candidate, detectorIndex))
            continue;
        const double d = MORV::FaceDistance(face, candidate);
        if (!(d < best) || d > 0.43)
            continue;
        if (d > 0.34 && static_cast<int64_t>(candidate.frame) - face.frame > gapLimit)
            continue;
        double nearest = d;
        for (; scan != k; ++scan) {
            if (faces[scan].claimed)
                nearest = std::min(nearest, MORV::FaceDistance(faces[scan], candidate));
        }
        if (d > nearest)
            continue;
        best = d;
        winner = &candidate;
    }
    if (winner != nullptr) {
        face.next = winner;
        face.hasNext = true;
        winner->prev = &face;
        winner->hasPrev = true;
        winner->claimed = true;
    }
}

void ExtendPaths(std::vector<FrameFace>& faces, const CutMap& cuts, int32_t skipFrames)
{
    const size_t count = faces.size();
    const int64_t reach = 2 * (static_cast<int64_t>(skipFrames) + 1);
    size_t head = 0;
    while (head < count) {
        bool linked = false;
        FrameFace& h = faces[head];
        if (h.hasNext && !h.hasPrev) {
            FrameFace* tail = &h;
            while (tail->hasNext)
                tail = tail->next;
            const int64_t shotEnd = MORV::ShotEnd(cuts, tail->frame);
            int64_t tailFrame = tail->frame;
            for (size_t k = static_cast<size_t>(tail - faces.data()) + 1; k < count; ++k) {
                FrameFace& candidate = faces[k];
                const int64_t limit = std::min(shotEnd, tailFrame + reach);
                if (!(tailFrame < candidate.frame && candidate.frame <= limit)) {
                    if (candidate.frame > limit)
                        break;
                    continue;
                }
                const bool endsAnotherChain = candidate.hasPrev && !candidate.hasNext;
                if (!candidate.claimed && !tail->hasNext && MORV::FaceDistance(*tail, candidate) <= 0.25) {
                    tail->next = &candidate;
                    tail->hasNext = true;
                    candidate.prev = tail;
                    candidate.hasPrev = true;
                    candidate.claimed = true;
                    tail = &candidate;
                    tailFrame = candidate.frame;
                    linked = true;
                }
                if (endsAnotherChain && linked)
                    break;
            }
        }
        if (!linked)
            ++head;
    }
}

} // namespace reference

// Every face's links and flags, as indices.
std::vector<std::vector<long>> Links(const std::vector<FrameFace>& faces)
{
    std::vector<std::vector<long>> links;
    for (const FrameFace& f : faces) {
        links.push_back({f.hasNext ? static_cast<long>(f.next - faces.data()) : -1L,
                         f.hasPrev ? static_cast<long>(f.prev - faces.data()) : -1L, f.claimed ? 1L : 0L});
    }
    return links;
}

TEST(TrackLinking, NearLinearSearchMakesTheLinksOfTheWalk)
{
    // Crowded frames of boxes near each other, of near and of different
    // sizes, some inside others, some degenerate, with gaps, cuts and faces
    // that fail their gates: after each pass the links equal the walk's.
    std::mt19937 rng(20261227);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        std::uniform_int_distribution<int> frameCount(1, 12);
        std::uniform_int_distribution<int> perFrame(0, round % 4 == 0 ? 60 : 8);
        std::uniform_int_distribution<int> gap(1, 4);
        std::uniform_int_distribution<int> place(0, round % 3 == 0 ? 60 : 300);
        std::uniform_int_distribution<int> side(round % 5 == 0 ? -2 : 4, 40);
        std::uniform_real_distribution<double> confidence(0.1, 1.0);
        std::uniform_int_distribution<int> detector(0, 2);
        std::vector<FrameFace> faces;
        int32_t frame = 0;
        const int frames = frameCount(rng);
        for (int f = 0; f < frames; ++f) {
            frame += gap(rng);
            const int n = perFrame(rng);
            for (int k = 0; k < n; ++k) {
                const int32_t x = place(rng);
                const int32_t y = place(rng);
                const int32_t w = side(rng);
                const int32_t h = rng() % 4 == 0 ? side(rng) : w;
                faces.emplace_back(frame * 0.04, frame, x, y, x + w, y + h, 0.0, confidence(rng), detector(rng));
            }
        }
        CutMap cuts;
        for (int c = rng() % 3; c > 0; --c)
            cuts[static_cast<int32_t>(rng() % (frame + 2))] = true;
        const int32_t skipFrames = static_cast<int32_t>(rng() % 4);
        const int32_t detectorIndex = static_cast<int32_t>(rng() % 4);

        std::vector<FrameFace> walked = faces;
        for (size_t i = 0; i < walked.size(); ++i)
            reference::LinkNextFace(i, walked, cuts, skipFrames, detectorIndex);
        MORV::LinkNextFaces(faces, cuts, skipFrames, detectorIndex);
        ASSERT_EQ(Links(faces), Links(walked));
        reference::ExtendPaths(walked, cuts, skipFrames);
        MORV::ExtendPaths(faces, cuts, skipFrames);
        ASSERT_EQ(Links(faces), Links(walked));
    }
}

} // namespace
