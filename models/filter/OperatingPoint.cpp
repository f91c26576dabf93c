/*
 * Turns stored request hits into threshold ranges with constant counts, then picks from them.
 * operatingRanges sweeps the filter scores of one level upwards and recounts only the photos a
 * score touches. Its ranges, joined over several levels, can go to chooseOperatingPoint for a
 * single pick or to curveOf for the unbeaten ones.
 */
#include "models/filter/OperatingPoint.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "models/fitter/LevelRule.h"

namespace VexluneFilter {

namespace {

constexpr double kFaceOverlap = 0.3;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

VexluneBench::MatchCounts countPhoto(const LabelledRequests& p, std::size_t k, double objectT, bool filter,
                                     double threshold)
{
    return VexluneBench::matchFaces(p.faces, answeredFaces(p.perLevel[k], objectT, filter, threshold), kFaceOverlap);
}

OperatingRange rangeOf(double objectT, bool filter, double below, double above, const VexluneBench::MatchCounts& c)
{
    OperatingRange r;
    r.objectT = objectT;
    r.filter = filter;
    r.below = below;
    r.above = above;
    r.found = c.truePositives;
    r.falses = c.falsePositives;
    r.profiles = c.profilesFound;
    return r;
}

} // namespace

double OperatingRange::threshold() const
{
    // An open lower end has no score to stay above, so a whole number under the upper end is
    // taken: above = 2.4 gives 1, above = -0.3 gives -2. With both ends open any threshold does.
    if (std::isinf(below))
        return std::isinf(above) ? 0.0 : std::floor(above) - 1.0;
    // The lower end belongs to the range, since a face passes only with a score strictly above the
    // threshold.
    if (std::isinf(above))
        return below;
    return VexluneModels::roundedInside(below, above);
}

std::vector<OperatingRange> operatingRanges(const std::vector<LabelledRequests>& photos, std::size_t k,
                                            double objectT)
{
    std::vector<OperatingRange> out;
    VexluneBench::MatchCounts plain;
    for (const LabelledRequests& p : photos)
        plain += countPhoto(p, k, objectT, false, 0.0);
    out.push_back(rangeOf(objectT, false, -kInfinity, kInfinity, plain));

    // Each score with the photos holding a face of it above the level; the
    // counts of a photo change only where the threshold passes its scores.
    std::map<double, std::vector<std::size_t>> scores;
    std::vector<VexluneBench::MatchCounts> perPhoto(photos.size());
    VexluneBench::MatchCounts total;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        for (const FaceRecord& r : photos[i].perLevel[k].faces)
            if (r.detectorConfidence > objectT) {
                std::vector<std::size_t>& holders = scores[r.confidence];
                // Photos come in rising index, so looking at the last holder is enough to list
                // each photo once per score.
                if (holders.empty() || holders.back() != i)
                    holders.push_back(i);
            }
        perPhoto[i] = countPhoto(photos[i], k, objectT, true, -kInfinity);
        total += perPhoto[i];
    }
    double below = -kInfinity;
    for (const auto& [score, holders] : scores) {
        // Thresholds from score on keep the faces above score only.
        VexluneBench::MatchCounts next = total;
        std::vector<VexluneBench::MatchCounts> changed;
        // Swaps each holder's old counts for its new ones, which keeps the total equal to the sum
        // of perPhoto. A whole photo is recounted because dropping one face can change how the
        // others merge and match.
        for (std::size_t i : holders) {
            const VexluneBench::MatchCounts c = countPhoto(photos[i], k, objectT, true, score);
            next.truePositives += c.truePositives - perPhoto[i].truePositives;
            next.falsePositives += c.falsePositives - perPhoto[i].falsePositives;
            next.profilesFound += c.profilesFound - perPhoto[i].profilesFound;
            perPhoto[i] = c;
        }
        // Equal totals only lengthen the current range. With scores 1, 2 and 3 where just 2
        // changes the counts, the ranges are -infinity to 2 and 2 to +infinity.
        if (next.truePositives != total.truePositives || next.falsePositives != total.falsePositives ||
            next.profilesFound != total.profilesFound) {
            out.push_back(rangeOf(objectT, true, below, score, total));
            below = score;
            total = next;
        }
    }
    // The last range is still open here; with no scores at all it is the only filtered one.
    out.push_back(rangeOf(objectT, true, below, kInfinity, total));
    return out;
}

bool chooseOperatingPoint(const std::vector<OperatingRange>& ranges, int ratio, OperatingRange& chosen)
{
    bool any = false;
    for (const OperatingRange& r : ranges) {
        // Multiplying in 64 bits avoids a division by zero falses and an int overflow. With ratio
        // 50, 2 falses need at least 100 found.
        if (!r.filter || static_cast<long long>(r.falses) * ratio > r.found)
            continue;
        // Ranges open at either end have an infinite margin and tie with each other, which leaves
        // the choice to the higher level.
        const bool better = !any || r.found > chosen.found ||
                            (r.found == chosen.found &&
                             (r.falses < chosen.falses ||
                              (r.falses == chosen.falses &&
                               (r.margin() > chosen.margin() ||
                                (r.margin() == chosen.margin() && r.objectT > chosen.objectT)))));
        if (better) {
            chosen = r;
            any = true;
        }
    }
    // When nothing qualified, chosen is left as the caller passed it.
    return any;
}

std::vector<OperatingRange> curveOf(const std::vector<OperatingRange>& ranges)
{
    std::vector<OperatingRange> out;
    for (const OperatingRange& r : ranges) {
        bool beaten = false;
        for (const OperatingRange& o : ranges)
            if (o.objectT == r.objectT && o.filter == r.filter &&
                ((o.found >= r.found && o.falses < r.falses) || (o.found > r.found && o.falses <= r.falses)))
                beaten = true;
        // Ranges with equal counts do not beat each other, so a repeat of the last one kept is
        // dropped here and the earlier one stands for both.
        if (!beaten && (out.empty() || out.back().found != r.found || out.back().falses != r.falses ||
                        out.back().objectT != r.objectT || out.back().filter != r.filter))
            out.push_back(r);
    }
    return out;
}

} // namespace VexluneFilter
