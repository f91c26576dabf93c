/*
 * Fits a skin-tone analyzer that moves the confidence of the main classifier's hits so that faces
 * and false hits part better at the report threshold. Each colour photo is kept with its hits, and
 * each hit with a patch cut to the window's size; the sample tables are learned from these
 * patches. The later steps score the hits on the whole photos, and the sum stored in each hit is
 * overwritten by every scoring pass, so it belongs to the analyzer scored last. The output data is
 * written only once the photos have given both a face and a false hit.
 */
#include "models/fitter/SkinFit.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include <boost/gil.hpp>

#include "detection/base/Hit.h"
#include "detection/cascade/VqIntegralClassifier.h"
#include "detection/image/AffineWarp.h"
#include "models/fitter/LabelledPhotoHits.h"
#include "models/writers/ModelFile.h"

namespace VexluneModels {

namespace {

namespace gil = boost::gil;
using DetectionUtils::CSkinToneAnalyzer;
using DetectionUtils::CSkinToneSample;

constexpr int kBins = 16;
constexpr float kStep = 0.5f;
// Bounds a table entry both ways, so that one pixel position with few counts in a bin cannot
// outweigh the other samples.
constexpr double kMostLog = 4.0;
constexpr size_t kSamples = 32;
constexpr double kFaceOverlap = 0.3;
// Floor of the spread: where the faces' colour hardly varies, a spread near 0 would make the
// normalised distance blow up.
constexpr double kLeastSpread = 1e-3;
constexpr float kBlack = -1000.0f;  // CSkinToneSample's value of a black pixel

// One hit of the main classifier. The patch serves the table fit, while hit and photo (an index
// into the kept photos) serve the scoring on the full picture.
struct FitHit {
    size_t photo = 0;
    DetectionUtils::Hit hit;
    VexluneBench::FaceBox box;
    float confidence = 0.0f;
    bool face = false;      // matched to a labelled face
    bool nearFace = false;  // not matched, but on a labelled face (a second hit on it)
    gil::rgb8_image_t patch;
    float sum = 0.0f;       // the analyzer's score at weight 1 and offset 0
};

struct FitPhoto {
    std::vector<VexluneBench::FaceBox> faces;
    VexluneBench::RgbImage image;
};

// A view on the image's own bytes, three per pixel with no padding between rows: nothing is
// copied, so the image must outlive the view.
gil::rgb8c_view_t viewOf(const VexluneBench::RgbImage& image)
{
    return gil::interleaved_view(image.width, image.height,
                                 reinterpret_cast<const gil::rgb8_pixel_t*>(image.pixels.data()),
                                 static_cast<std::ptrdiff_t>(image.width) * 3);
}

// One pixel with unequal channels makes the photo a colour photo; an image without pixels counts
// as grey.
bool isGrey(const VexluneBench::RgbImage& image)
{
    for (size_t i = 0; i + 2 < image.pixels.size(); i += 3)
        if (image.pixels[i] != image.pixels[i + 1] || image.pixels[i + 1] != image.pixels[i + 2])
            return false;
    return true;
}

bool onLabelledFace(const VexluneBench::FaceBox& box, const std::vector<VexluneBench::FaceBox>& faces)
{
    for (const VexluneBench::FaceBox& f : faces)
        if (VexluneBench::intersectionOverUnion(f, box) >= kFaceOverlap)
            return true;
    return false;
}

// The colour photos' hits of the main classifier, each with its patch.
void addPhoto(const std::vector<VexluneBench::FaceBox>& faces, const VexluneBench::RgbImage& image,
              const std::vector<VexluneBench::DetectedFace>& found, const DetectionUtils::IntPoint& window,
              std::vector<FitPhoto>& photos, std::vector<FitHit>& hits, SkinFitFigures& figures)
{
    if (isGrey(image)) {
        ++figures.greyPhotos;
        return;
    }
    ++figures.colourPhotos;
    figures.labelled += static_cast<int>(faces.size());
    std::vector<VexluneBench::FaceBox> boxes;
    std::vector<const VexluneBench::DetectedFace*> own;
    // The two lists stay parallel: boxes[j] and matched[j] belong to own[j]. Hits of other
    // classifiers are dropped before the matching, so they cannot take a face from a hit of the
    // main one.
    for (const VexluneBench::DetectedFace& f : found)
        if (f.detectorId == 0) {
            own.push_back(&f);
            boxes.push_back(boxOf(f));
        }
    const std::vector<bool> matched = VexluneBench::matchedDetections(faces, boxes, kFaceOverlap);
    const gil::rgb8c_view_t view = viewOf(image);
    for (size_t j = 0; j < own.size(); ++j) {
        FitHit h;
        // The index this photo gets when it is appended after the loop; appending it earlier would
        // shift every hit to the next photo.
        h.photo = photos.size();
        h.hit.x0 = own[j]->x;
        h.hit.y0 = own[j]->y;
        h.hit.x1 = own[j]->x + own[j]->width;
        h.hit.y1 = own[j]->y + own[j]->height;
        h.hit.angle = own[j]->angle;
        h.box = boxes[j];
        h.confidence = static_cast<float>(own[j]->confidence);
        h.face = matched[j];
        h.nearFace = !h.face && onLabelledFace(boxes[j], faces);
        // The patch has the window's size whatever the size of the hit, so a pixel position means
        // the same place of the face in every patch.
        h.patch = gil::rgb8_image_t(window.x, window.y);
        DetectionUtils::extractPatch(view, gil::view(h.patch), DetectionUtils::IntRect{h.hit.x0, h.hit.y0, h.hit.x1, h.hit.y1},
                                     h.hit.angle, DetectionUtils::kSampleBicubic);
        (h.face ? figures.faceHits : figures.falseHits) += 1;
        hits.push_back(std::move(h));
    }
    photos.push_back(FitPhoto{faces, image});
}

// A sample at p with the faces' chromaticity there and a table of bin
// numbers (its value in a patch is then the bin the patch falls in).
CSkinToneSample binSample(const std::vector<FitHit>& hits, const DetectionUtils::IntPoint& p)
{
    double n = 0.0, sr = 0.0, sg = 0.0, srr = 0.0, sgg = 0.0;
    for (const FitHit& h : hits) {
        if (!h.face)
            continue;
        const auto& px = gil::const_view(h.patch)(p.x, p.y);
        // Red and green are divided by the channel sum, which takes the brightness out: (120, 80,
        // 40) and (60, 40, 20) both give r 0.5 and g 0.333. A black pixel has no such ratio and is
        // skipped.
        const int s = gil::at_c<0>(px) + gil::at_c<1>(px) + gil::at_c<2>(px);
        if (s == 0)
            continue;
        const double r = gil::at_c<0>(px) / static_cast<double>(s);
        const double g = gil::at_c<1>(px) / static_cast<double>(s);
        n += 1.0;
        sr += r;
        sg += g;
        srr += r * r;
        sgg += g * g;
    }
    CSkinToneSample sample;
    sample.p = p;
    if (n > 0.0) {
        sample.mean = DetectionUtils::DoublePoint(sr / n, sg / n);
        // Rounding can bring the mean of squares slightly below the squared mean when the values
        // are nearly equal; the clamp at 0 keeps the square root from giving NaN.
        sample.std = DetectionUtils::DoublePoint(std::sqrt(std::max(0.0, srr / n - sample.mean.x * sample.mean.x)),
                                                 std::sqrt(std::max(0.0, sgg / n - sample.mean.y * sample.mean.y)));
    }
    sample.std.x = std::max(sample.std.x, kLeastSpread);
    sample.std.y = std::max(sample.std.y, kLeastSpread);
    sample.step = kStep;
    sample.logLikelihood.resize(kBins);
    // Entry i holds i, so evaluating the sample returns the bin itself. The table fit relies on
    // this and then overwrites the entries, so it can run only once on a sample.
    std::iota(sample.logLikelihood.begin(), sample.logLikelihood.end(), 0.0f);
    return sample;
}

// The sample's table fitted on the faces against the false hits off every
// face; its separation, the faces' mean value less the false hits'.
double fitTable(const std::vector<FitHit>& hits, CSkinToneSample& sample)
{
    std::vector<double> faces(kBins, 0.0), falses(kBins, 0.0);
    double nf = 0.0, nn = 0.0;
    for (const FitHit& h : hits) {
        // Such a hit shows a face's skin but is no match; counted as false it would teach the
        // table that skin speaks against a face.
        if (h.nearFace)
            continue;
        const float bin = sample.evaluate(gil::const_view(h.patch));
        // The black value is negative and no bin number, so it has to be left out before it is
        // used as an index.
        if (bin == kBlack)
            continue;
        (h.face ? faces : falses)[static_cast<size_t>(bin)] += 1.0;
        (h.face ? nf : nn) += 1.0;
    }
    double separation = 0.0;
    for (size_t i = 0; i < static_cast<size_t>(kBins); ++i) {
        // One added to each count keeps an empty bin from giving log 0, and kBins added to the
        // totals keeps the shares summing to 1. With 24 of 84 faces and 4 of 184 false hits in a
        // bin, the shares are 25/100 and 5/200, and the entry is log 10, about 2.30.
        const double t = std::log((faces[i] + 1.0) / (nf + kBins)) - std::log((falses[i] + 1.0) / (nn + kBins));
        sample.logLikelihood[i] = static_cast<float>(std::clamp(t, -kMostLog, kMostLog));
        // The means use the plain shares without the added ones; the divisor of at least 1 covers
        // a group with no usable pixel here, which then adds 0.
        separation += sample.logLikelihood[i] * (faces[i] / std::max(nf, 1.0) - falses[i] / std::max(nn, 1.0));
    }
    return separation;
}

// Every hit's sum (the score at weight 1 and offset 0) with the analyzer.
void scoreSums(CSkinToneAnalyzer analyzer, const std::vector<FitPhoto>& photos, std::vector<FitHit>& hits)
{
    // The analyzer is taken by value, so the caller's weight and offset stay as they are.
    analyzer.weight = 1.0;
    analyzer.offset = 0.0;
    for (FitHit& h : hits)
        h.sum = analyzer.score(viewOf(photos[h.photo].image), h.hit);
}

// How often a face's sum lies above a false hit's (ties half), off every face.
double rankArea(const std::vector<FitHit>& hits)
{
    std::vector<float> faces, falses;
    for (const FitHit& h : hits)
        if (!h.nearFace)
            (h.face ? faces : falses).push_back(h.sum);
    // With one group empty there is nothing to rank. This can happen although false hits were
    // counted, when all of them lie on labelled faces.
    if (faces.empty() || falses.empty())
        return 0.0;
    // Every face is compared with every false hit. Sums 3 and 5 for faces against 1 and 3 for
    // false hits give 1 + 0.5 + 1 + 1 = 3.5 of 4 pairs, an area of 0.875; 0.5 would mean no
    // separation.
    double above = 0.0;
    for (float f : faces)
        for (float n : falses)
            above += f > n ? 1.0 : (f == n ? 0.5 : 0.0);
    return above / (static_cast<double>(faces.size()) * static_cast<double>(falses.size()));
}

// Faces found and false hits at the report threshold, each hit's confidence
// moved by its skin-tone score.
VexluneBench::MatchCounts countReported(const std::vector<FitPhoto>& photos, const std::vector<FitHit>& hits,
                                        const std::vector<float>& skin, float reportT)
{
    // skin runs parallel to hits. The matching is done afresh on each call, since dropping one hit
    // can leave its face to another hit.
    std::vector<std::vector<VexluneBench::FaceBox>> reported(photos.size());
    for (size_t i = 0; i < hits.size(); ++i)
        if (hits[i].confidence + skin[i] > reportT)
            reported[hits[i].photo].push_back(hits[i].box);
    VexluneBench::MatchCounts total;
    for (size_t k = 0; k < photos.size(); ++k) {
        const VexluneBench::MatchCounts c = VexluneBench::matchFaces(photos[k].faces, reported[k], kFaceOverlap);
        total.truePositives += c.truePositives;
        total.falsePositives += c.falsePositives;
    }
    return total;
}

} // namespace

bool fitSkinTone(const SkinFitSource& source, SkinToneData& data, SkinFitFigures& figures, std::string& error)
{
    DetectionUtils::DetectorData model;
    if (!readModelFile(source.model, model, error))
        return false;
    if (!model.classifiers[0]) {
        error = source.model + ": no main classifier";
        return false;
    }
    const DetectionUtils::IntPoint window = model.classifiers[0]->winSize;
    std::vector<FitPhoto> photos;
    std::vector<FitHit> hits;
    figures = SkinFitFigures();
    const auto visit = [&](const std::string&, const std::vector<VexluneBench::FaceBox>& faces,
                           const VexluneBench::RgbImage& image, const std::vector<VexluneBench::DetectedFace>& found) {
        addPhoto(faces, image, found, window, photos, hits, figures);
    };
    if (!visitLabelledPhotos(source.model, source.labels, source.photos, visit, error))
        return false;
    if (figures.faceHits == 0 || figures.falseHits == 0) {
        error = source.labels + ": no colour photo with a face found and a false hit";
        return false;
    }

    // 1 and 2: the samples that separate best.
    std::vector<std::pair<double, CSkinToneSample>> candidates;
    for (int32_t y = 0; y < window.y; ++y)
        for (int32_t x = 0; x < window.x; ++x) {
            CSkinToneSample sample = binSample(hits, DetectionUtils::IntPoint(x, y));
            const double separation = fitTable(hits, sample);
            candidates.emplace_back(separation, std::move(sample));
        }
    // Both sorts are needed: the first picks the samples by separation, with ties left in row
    // order, and the second puts those kept back in row order, by y and then x.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    candidates.resize(std::min(candidates.size(), kSamples));
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return a.second.p.y != b.second.p.y ? a.second.p.y < b.second.p.y : a.second.p.x < b.second.p.x;
    });
    data = SkinToneData();
    data.model = source.modelName;
    CSkinToneAnalyzer& analyzer = data.analyzer;
    analyzer.window = window;
    for (auto& c : candidates)
        analyzer.samples.push_back(std::move(c.second));

    // 3: numToDiscard.
    const int32_t n = static_cast<int32_t>(analyzer.samples.size());
    double bestArea = -1.0;
    // With 32 samples the trials discard 0, 4, 8 and 16. Only a strictly larger area replaces the
    // choice, so a tie keeps the smaller number.
    for (int32_t discard : {0, n / 8, n / 4, n / 2}) {
        CSkinToneAnalyzer trial = analyzer;
        trial.numToDiscard = discard;
        scoreSums(trial, photos, hits);
        const double area = rankArea(hits);
        if (area > bestArea) {
            bestArea = area;
            analyzer.numToDiscard = discard;
        }
    }
    figures.auc = bestArea;
    // The hits still hold the sums of the last trial, not of the chosen one, and the search below
    // reads them.
    scoreSums(analyzer, photos, hits);

    // 4: weight and offset, against no skin tone.
    std::vector<float> skin(hits.size(), 0.0f);
    // All skin values are 0 here, so this is the count by confidence alone, which a pair has to
    // beat.
    const VexluneBench::MatchCounts before = countReported(photos, hits, skin, source.reportT);
    figures.facesBefore = before.truePositives;
    figures.falsesBefore = before.falsePositives;
    std::vector<float> sums;
    for (const FitHit& h : hits)
        sums.push_back(h.sum);
    std::sort(sums.begin(), sums.end());
    int bestValue = before.truePositives - before.falsePositives;
    analyzer.weight = 0.0;
    analyzer.offset = 0.0;
    for (int k = 0; k < 8; ++k) {
        // The weights double from 0.0025 to 0.32.
        const double weight = 0.0025 * std::ldexp(1.0, k);
        for (int q = 0; q <= 32; ++q) {
            // The offset is minus one of 33 sums spread evenly over the sorted hits: of 65 hits, q
            // = 16 takes entry 64 * 16 / 32 = 32, the median. A hit with that sum keeps its
            // confidence, higher sums raise it and lower ones reduce it. At weight 0.01 and offset
            // -20 a sum of 30 adds 0.1, which lifts a confidence of 0.45 over a threshold of 0.5.
            const double offset = -static_cast<double>(sums[(sums.size() - 1) * static_cast<size_t>(q) / 32]);
            for (size_t i = 0; i < hits.size(); ++i)
                skin[i] = static_cast<float>((static_cast<double>(hits[i].sum) + offset) * weight);
            const VexluneBench::MatchCounts c = countReported(photos, hits, skin, source.reportT);
            // Weights and q both rise, and a rising q lowers the offset, so the strict comparison
            // is what settles ties for the smaller weight and then the higher offset.
            if (c.truePositives - c.falsePositives > bestValue) {
                bestValue = c.truePositives - c.falsePositives;
                analyzer.weight = weight;
                analyzer.offset = offset;
            }
        }
    }

    // The figures with the fitted analyzer's own score.
    for (size_t i = 0; i < hits.size(); ++i)
        skin[i] = analyzer.score(viewOf(photos[hits[i].photo].image), hits[i].hit);
    const VexluneBench::MatchCounts after = countReported(photos, hits, skin, source.reportT);
    figures.facesAfter = after.truePositives;
    figures.falsesAfter = after.falsePositives;
    return true;
}

} // namespace VexluneModels
