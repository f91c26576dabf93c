/*
 * Chooses a report level by trying the gap below each distinct finite score of the swept hits,
 * from the highest down to the second lowest. For each gap the hits at or above it are matched to
 * the labelled faces photo by photo, and faces found less false hits is the gap's value. The two
 * scores around the best gap then go to the rounding, which gives the level.
 */
#include "models/fitter/LevelRule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace VexluneModels {

namespace {

constexpr double kFaceOverlap = 0.3;

// Faces found and false hits with every swept hit at or above the score.
VexluneBench::MatchCounts countAt(const std::vector<PhotoHits>& photos, double score)
{
    VexluneBench::MatchCounts total;
    for (const PhotoHits& p : photos) {
        std::vector<VexluneBench::FaceBox> reported = p.kept;
        for (const ScoredHit& h : p.swept)
            if (h.score >= score)
                reported.push_back(h.box);
        const VexluneBench::MatchCounts c = VexluneBench::matchFaces(p.faces, reported, kFaceOverlap);
        total.truePositives += c.truePositives;
        total.falsePositives += c.falsePositives;
    }
    return total;
}

} // namespace

double roundedInside(double below, double above)
{
    const double middle = 0.5 * (below + above);
    double scale = 10.0;
    // From 2.31 to 2.37 the middle is 2.34: tenths give 2.3, which is not above 2.31, so
    // hundredths are tried and 2.34 is returned.
    for (int decimals = 1; decimals <= 9; ++decimals, scale *= 10.0) {
        const double r = std::round(middle * scale) / scale;
        if (r > below && r < above)
            return r;
    }
    return middle;
}

bool chooseLevel(const std::vector<PhotoHits>& photos, LevelChoice& choice, std::string& error)
{
    std::vector<double> scores;
    choice.labelled = 0;
    for (const PhotoHits& p : photos) {
        choice.labelled += VexluneBench::frontalFaces(p.faces);
        // An infinite score would make an infinite gap and a NaN would break the sort's order, so
        // neither can bound a level.
        for (const ScoredHit& h : p.swept)
            if (std::isfinite(h.score))
                scores.push_back(h.score);
    }
    std::sort(scores.begin(), scores.end(), [](double a, double b) { return a > b; });
    scores.erase(std::unique(scores.begin(), scores.end()), scores.end());
    if (scores.size() < 2) {
        error = "fewer than two scores of the classifier's hits: no level between two hits";
        return false;
    }
    // Level between scores[k + 1] and scores[k]: the hits down to scores[k].
    int bestValue = 0;
    double bestGap = -1.0;
    for (size_t k = 0; k + 1 < scores.size(); ++k) {
        const VexluneBench::MatchCounts c = countAt(photos, scores[k]);
        const int value = c.truePositives - c.falsePositives;
        const double gap = scores[k] - scores[k + 1];
        // The negative gap marks that nothing is chosen yet, so the first gap is taken even when
        // its value is below 0. On equal value and gap the higher level stays.
        if (bestGap < 0.0 || value > bestValue || (value == bestValue && gap > bestGap)) {
            bestValue = value;
            bestGap = gap;
            choice.above = scores[k];
            choice.below = scores[k + 1];
            choice.faces = c.truePositives;
            choice.falses = c.falsePositives;
        }
    }
    choice.level = roundedInside(choice.below, choice.above);
    return true;
}

} // namespace VexluneModels
