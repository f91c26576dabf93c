#include <gtest/gtest.h>

#include <vector>

#include "RefineTestSupport.h"
#include "detection/cascade/CExhaustiveSamplingFn.h"

using namespace refine_test;

namespace {

std::vector<Hit> stored(const CObjectDetector& d)
{
    const HitList& list = d.hitGroups.find(-1);
    return std::vector<Hit>(list.begin(), list.end());
}

// A colour copy of a grey image (every channel the grey value).
gil::rgb8_image_t colourOf(const gil::gray8_image_t& grey)
{
    gil::rgb8_image_t rgb(grey.width(), grey.height());
    gil::copy_pixels(gil::color_converted_view<gil::rgb8_pixel_t>(gil::const_view(grey)), gil::view(rgb));
    return rgb;
}

} // namespace

TEST(HitRefinement, SingleHitIsRefinedAndDisplacesItsOrigin)
{
    auto c = edgeClassifier(0.95f);
    auto img = edgeImage(40, 40, 16, 16);
    CObjectDetectorPtr d = makeDetector(c, 8);
    const AnyImageView view(gil::const_view(img));
    d->listSearch.imageSearch.prepareImage(view);
    d->hitGroups.add(squareHit(14, 16, 8, 0.5f, kNoStreamImage));
    d->localizeHits(view);
    const std::vector<Hit> hits = stored(*d);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].x0, 16);
    EXPECT_EQ(hits[0].y0, 16);
    EXPECT_EQ(hits[0].score, firedConfidence());
    EXPECT_EQ(hits[0].skinScore, 0.0f);   // grey: no skin tone
    EXPECT_EQ(hits[0].angle, 0.0);

    // The refined gray8 hit still has angle 0 and skin score 0: a second call
    // refines it again, finds nothing better and adds nothing.
    d->localizeHits(view);
    EXPECT_EQ(stored(*d).size(), 1u);
}

TEST(HitRefinement, HitsAlreadyRefinedOrNotRisingAreLeftAlone)
{
    auto c = edgeClassifier(0.95f);
    auto img = edgeImage(40, 40, 16, 16);
    CObjectDetectorPtr d = makeDetector(c, 8);
    const AnyImageView view(gil::const_view(img));
    d->listSearch.imageSearch.prepareImage(view);

    // Nothing stored: nothing happens.
    d->localizeHits(view);
    EXPECT_TRUE(stored(*d).empty());

    Hit turned = squareHit(14, 16, 8, 0.5f, kNoStreamImage);
    turned.angle = 0.1;
    d->hitGroups.add(turned);
    d->localizeHits(view);
    ASSERT_EQ(stored(*d).size(), 1u);
    EXPECT_EQ(stored(*d)[0].x0, 14);

    CObjectDetectorPtr e = makeDetector(c, 8);
    e->listSearch.imageSearch.prepareImage(view);
    // Far from the pattern: the score does not rise, no refined hit.
    e->hitGroups.add(squareHit(0, 0, 8, 0.5f, kNoStreamImage));
    e->localizeHits(view);
    ASSERT_EQ(stored(*e).size(), 1u);
    EXPECT_EQ(stored(*e)[0].score, 0.5f);
}

TEST(HitRefinement, ExhaustiveStepRunsOnlyTheGrid)
{
    auto c = edgeClassifier(0.95f);
    auto img = edgeImage(40, 40, 16, 16);
    CObjectDetectorPtr d = makeDetector(c, 8);
    d->listSearch.imageSearch.samplingFn = CExhaustiveSamplingFn::create(c->winSize);
    const AnyImageView view(gil::const_view(img));
    d->listSearch.imageSearch.prepareImage(view);
    d->hitGroups.add(squareHit(15, 16, 8, 0.5f, kNoStreamImage));
    d->localizeHits(view);
    // Step (1, 1): no position search; the empty grid leaves the hit.
    ASSERT_EQ(stored(*d).size(), 1u);
    EXPECT_EQ(stored(*d)[0].x0, 15);
}

TEST(HitRefinement, ColourHitGainsItsSkinScore)
{
    auto c = edgeClassifier(0.95f);
    // A skin model that answers 0.25 for every sample.
    CSkinToneSample s;
    s.p = IntPoint(1, 1);
    s.mean = DoublePoint(1.0 / 3, 1.0 / 3);
    s.std = DoublePoint(0.1, 0.1);
    s.step = 0.5f;
    s.logLikelihood = {0.25f};
    c->skinToneAnalyzer.samples = {s};
    c->skinToneAnalyzer.window = c->winSize;
    c->skinToneAnalyzer.weight = 1.0;
    auto rgb = colourOf(edgeImage(40, 40, 16, 16));
    const AnyImageView view(gil::const_view(rgb));

    // Far from the pattern: the analyzer finds nothing, the skin score alone
    // raises the score.
    CObjectDetectorPtr d = makeDetector(c, 8);
    d->listSearch.imageSearch.prepareImage(view);
    d->hitGroups.add(squareHit(0, 0, 8, 0.5f, kNoStreamImage));
    d->localizeHits(view);
    std::vector<Hit> hits = stored(*d);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].skinScore, 0.25f);
    EXPECT_EQ(hits[0].score, 0.75f);
    EXPECT_EQ(hits[0].x0, 0);
    // Refined now (skin score set): a second call changes nothing.
    d->localizeHits(view);
    EXPECT_EQ(stored(*d)[0].score, 0.75f);

    // Near the pattern: position and skin score both.
    CObjectDetectorPtr e = makeDetector(c, 8);
    e->listSearch.imageSearch.prepareImage(view);
    e->hitGroups.add(squareHit(14, 16, 8, 0.5f, kNoStreamImage));
    e->localizeHits(view);
    hits = stored(*e);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].x0, 16);
    EXPECT_EQ(hits[0].score, firedConfidence() + 0.25f);
}

TEST(HitRefinement, MissingPiecesThrow)
{
    auto img = edgeImage(40, 40, 16, 16);
    const AnyImageView view(gil::const_view(img));
    {
        // No integral image yet.
        CObjectDetectorPtr d = makeDetector(edgeClassifier(0.95f), 8);
        d->hitGroups.add(squareHit(14, 16, 8, 0.5f, kNoStreamImage));
        EXPECT_THROW(d->localizeHits(view), const char*);
    }
    {
        // A hit of a classifier the detector does not have.
        CObjectDetectorPtr d = makeDetector(edgeClassifier(0.95f), 8);
        d->listSearch.imageSearch.prepareImage(view);
        d->hitGroups.add(squareHit(14, 16, 8, 0.5f, kNoStreamImage, 1));
        EXPECT_THROW(d->localizeHits(view), const char*);
        EXPECT_EQ(stored(*d).size(), 1u);
    }
}
