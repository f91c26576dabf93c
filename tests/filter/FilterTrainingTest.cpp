// The trainer's linear fit and its filter file, read back by the module's
// own filter.
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <boost/gil.hpp>
#include <gtest/gtest.h>

#include "MORVPlugin/Vexlune/source/FaceFilterHog.h"
#include "MORVPlugin/Vexlune/source/FilterLevelFile.h"
#include "models/filter/FilterFile.h"
#include "models/filter/FilterFit.h"
#include "models/filter/LinearSvm.h"

using namespace VexluneFilter;

TEST(FilterTraining, TheFitSeparatesTwoCloudsWithWeightedClasses)
{
    // Two clouds in four dimensions apart along the first axis, with a
    // constant column for the offset; three times as many negatives.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.15f);
    SampleMatrix data;
    for (int i = 0; i < 160; ++i) {
        const int8_t label = i % 4 == 0 ? 1 : -1;
        std::vector<float> row{label > 0 ? 2.0f : 0.5f, 0.0f, 0.0f, 0.0f, 1.0f};
        for (int j = 0; j < 4; ++j)
            row[j] += noise(random);
        data.add(row, label);
    }
    ASSERT_EQ(data.rows(), 160u);
    ASSERT_EQ(data.columns, 5u);
    SvmSettings settings;
    settings.cNegative = 1.0;
    settings.cPositive = 3.0;
    const SvmFit fit = fitLinearSvm(data, std::vector<bool>(), settings);
    EXPECT_TRUE(fit.converged);
    int wrong = 0;
    for (std::size_t i = 0; i < data.rows(); ++i)
        wrong += (linearScore(fit.weights, data.row(i), data.columns) > 0.0) != (data.labels[i] > 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(fit.weights[0], 0.0);

    // A masked row is not fitted on: with the positives masked out, every
    // row scores as a negative.
    std::vector<bool> mask(data.rows());
    for (std::size_t i = 0; i < data.rows(); ++i)
        mask[i] = data.labels[i] < 0;
    const SvmFit negatives = fitLinearSvm(data, mask, settings);
    for (std::size_t i = 0; i < data.rows(); ++i)
        EXPECT_LT(linearScore(negatives.weights, data.row(i), data.columns), 0.0);
}

TEST(FilterTraining, AWrittenFileIsReadAndAppliedByTheModulesFilter)
{
    const int w = MORV::FaceFilterHOG::kWindowWidth;
    const int h = MORV::FaceFilterHOG::kWindowHeight;
    std::vector<float> weights(2774, 0.0f);
    weights[0] = 1.5f;       // weighs 2 x confidence
    weights[1] = 0.25f;      // the first descriptor value
    weights.back() = -0.75f; // the constant
    const std::string path = ::testing::TempDir() + "filter-" + std::to_string(::getpid()) + ".bin";
    std::string error;
    ASSERT_TRUE(writeFilterFile(path, weights, 0.125, error)) << error;

    MORV::FaceFilterHOG filter;
    ASSERT_EQ(filter.Load(MORV::UTF8String(path.c_str())), 0);
    EXPECT_EQ(filter.GetWeights(), weights);
    EXPECT_EQ(filter.GetThreshold(), 0.125);

    // A uniform view has a descriptor of zeros: the score is the confidence
    // term and the constant.
    boost::gil::rgb8_image_t flat(w, h);
    boost::gil::fill_pixels(boost::gil::view(flat), boost::gil::rgb8_pixel_t(90, 90, 90));
    double score = 0.0;
    EXPECT_TRUE(filter.Apply(boost::gil::const_view(flat), 0.5, score));
    EXPECT_EQ(score, 1.5 * 1.0 - 0.75);
    EXPECT_FALSE(filter.Apply(boost::gil::const_view(flat), 0.25, score));
    EXPECT_EQ(score, 1.5 * 0.5 - 0.75);

    // A file that cannot be written is reported.
    EXPECT_FALSE(writeFilterFile(::testing::TempDir() + "no-such-folder/x.bin", weights, 0.0, error));
    EXPECT_NE(error.find("cannot be written"), std::string::npos);
    std::remove(path.c_str());
}

TEST(FilterTraining, LevelFileWrittenIsTheLevelTheModuleReads)
{
    // The levels the tool may write, the range's top included, read back
    // bit for bit; a level outside (0, 1] is refused and nothing written.
    const std::string path = ::testing::TempDir() + "level-" + std::to_string(::getpid()) + ".bin";
    std::string error;
    for (const double level : {0.2, 1e-9, 1.0}) {
        ASSERT_TRUE(writeFilterLevelFile(path, level, error)) << error;
        std::optional<double> read;
        ASSERT_EQ(MORV::ReadFilterLevel(MORV::UTF8String(path.c_str()), read), 0);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, level);
    }
    std::remove(path.c_str());
    for (const double level : {0.0, -0.2, 1.5, std::nan("")}) {
        EXPECT_FALSE(writeFilterLevelFile(path, level, error)) << level;
        EXPECT_NE(error.find("(0, 1]"), std::string::npos);
        std::optional<double> read;
        EXPECT_EQ(MORV::ReadFilterLevel(MORV::UTF8String(path.c_str()), read), 0);   // nothing there: no level
        EXPECT_FALSE(read.has_value());
    }
}

TEST(FilterTraining, HitsOnProfileFacesAreFacesOnlyForAModelOfSideViews)
{
    const std::size_t pixels = std::size_t(MORV::FaceFilterHOG::kWindowWidth) * MORV::FaceFilterHOG::kWindowHeight * 3;
    auto hit = [&](double overlap, bool onProfile) {
        FilterSample s;
        s.view.assign(pixels, 128);
        s.descriptor.assign(2772, 0.0f);
        s.photo = 0;
        s.face = overlap > 0.0 ? 0 : -1;
        s.overlap = overlap;
        s.onProfile = onProfile;
        return s;
    };
    // On a frontal face, on a profile face, half on a profile face, on nothing.
    const std::vector<FilterSample> hits{hit(0.8, false), hit(0.6, true), hit(0.2, true), hit(0.0, false)};
    struct Case {
        bool profileFaces;
        int faces, falses, leftOut;
    };
    for (const Case& c : {Case{false, 1, 1, 2}, Case{true, 2, 1, 1}}) {
        const FilterRows rows = filterRows(hits, c.profileFaces);
        EXPECT_EQ(rows.faces, c.faces) << c.profileFaces;
        EXPECT_EQ(rows.falses, c.falses) << c.profileFaces;
        EXPECT_EQ(rows.leftOut, c.leftOut) << c.profileFaces;
        EXPECT_EQ(rows.data.rows(), 2u * (c.faces + c.falses)) << c.profileFaces; // each with its mirror
    }
}

TEST(FilterTraining, TheFoldsChooseTheSameForAnyNumberOfWorkers)
{
    // Faces are brighter at the top of the window than false hits, with noise
    // enough that the constants and folds give different held-out scores.
    const int width = MORV::FaceFilterHOG::kWindowWidth, height = MORV::FaceFilterHOG::kWindowHeight;
    std::mt19937 random(11);
    std::uniform_int_distribution<int> noise(0, 120);
    std::vector<FilterSample> hits;
    for (int i = 0; i < 60; ++i) {
        const bool face = i % 3 == 0;
        FilterSample s;
        s.view.resize(std::size_t(width) * height * 3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width * 3; ++x)
                s.view[std::size_t(y) * width * 3 + x] =
                    static_cast<uint8_t>((face && y < height / 2 ? 120 : 20) + noise(random));
        s.descriptor = MORV::FaceFilterHOG::ComputeDescriptor(thumbnailView(s.view));
        s.confidence = face ? 0.6 : 0.4;
        s.photo = i / 2;
        s.face = face ? 0 : -1;
        s.overlap = face ? 0.8 : 0.0;
        hits.push_back(std::move(s));
    }
    const FilterRows rows = filterRows(hits, false);
    const std::vector<double> cs{0.01, 0.1, 1.0};
    const FoldChoice one = chooseByFolds(rows, hits, cs, 0.98, 1);
    ASSERT_GT(one.removed, 0);
    for (unsigned workers : {2u, 4u, 15u, 64u}) {
        const FoldChoice many = chooseByFolds(rows, hits, cs, 0.98, workers);
        EXPECT_EQ(many.c, one.c) << workers;
        EXPECT_EQ(many.threshold, one.threshold) << workers;
        EXPECT_EQ(many.removed, one.removed) << workers;
    }
}
