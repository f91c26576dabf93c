#include "MORVPlugin/Vexlune/source/FaceTrackLinking.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

#include "detection/base/DetectorID.h"

namespace MORV {

namespace {

const double kLinkLimit = 0.43;          // no first-pass link beyond this distance
const double kNearLimit = 0.34;          // beyond this, the frame gap must be at most SkipFrames + 1
const double kExtensionLimit = 0.25;     // no second-pass join beyond this distance
const double kContainmentRatioLimit = 0.75;
const double kStartDistance = 1e32;
const double kGateMainOfFirstDetector = 0.157872;
const double kGateMainOfOtherDetector = 0.228747;
const double kGateOtherOfOtherDetector = 0.670906;

// The perimeter of the face's box, cached in the face. The box comes from
// the host's face list: the sum is taken in 64 bits.
double BoxSize(FrameFace& face)
{
    if (face.size == -1.0) {
        const int64_t width = static_cast<int64_t>(face.trx) - face.blx;
        const int64_t height = static_cast<int64_t>(face.try_) - face.bly;
        face.size = static_cast<double>(2 * (width + height));
    }
    return face.size;
}

bool Within(int32_t value, int32_t low, int32_t high)
{
    return low <= value && value <= high;
}

// Every corner of inner within outer's ranges, bounds included.
bool LiesInside(const FrameFace& inner, const FrameFace& outer)
{
    return Within(inner.blx, outer.blx, outer.trx) && Within(inner.trx, outer.blx, outer.trx) &&
           Within(inner.bly, outer.bly, outer.try_) && Within(inner.try_, outer.bly, outer.try_);
}

// The last face of the chain that face belongs to, following its successors.
FrameFace* ChainEnd(FrameFace* face)
{
    while (face->hasNext)
        face = face->next;
    return face;
}

void Link(FrameFace& from, FrameFace& to)
{
    from.next = &to;
    from.hasNext = true;
    to.prev = &from;
    to.hasPrev = true;
    to.claimed = true;
}

} // namespace

namespace {

// The faces of a medium in frame order (stable: faces of one frame keep the
// order of the face list), cut into runs of one frame each. Every run also
// orders its faces by the x of their centres, so that the faces near a box
// are found without walking the whole frame.
class FrameOrder {
public:
    struct Run {
        size_t begin = 0; // positions in the order
        size_t end = 0;
        int32_t frame = 0;
        std::vector<size_t> byX;    // positions, by twice the centre's x
        std::vector<int64_t> keysX; // twice the centre's x, ascending
    };

    explicit FrameOrder(std::vector<FrameFace>& faces)
    {
        mFaces.reserve(faces.size());
        for (FrameFace& face : faces)
            mFaces.push_back(&face);
        std::stable_sort(mFaces.begin(), mFaces.end(),
                         [](const FrameFace* a, const FrameFace* b) { return a->frame < b->frame; });
        mPosition.resize(faces.size());
        mRunOf.resize(faces.size());
        for (size_t i = 0; i < mFaces.size(); ++i) {
            mPosition[static_cast<size_t>(mFaces[i] - faces.data())] = i;
            BoxSize(*mFaces[i]);
            if (mRuns.empty() || mRuns.back().frame != mFaces[i]->frame) {
                mRuns.emplace_back();
                mRuns.back().begin = i;
                mRuns.back().frame = mFaces[i]->frame;
            }
            mRuns.back().end = i + 1;
            mRunOf[i] = mRuns.size() - 1;
        }
        for (Run& run : mRuns) {
            for (size_t i = run.begin; i < run.end; ++i)
                run.byX.push_back(i);
            std::sort(run.byX.begin(), run.byX.end(), [this](size_t a, size_t b) {
                return std::make_pair(TwiceCentreX(*mFaces[a]), a) < std::make_pair(TwiceCentreX(*mFaces[b]), b);
            });
            for (size_t i : run.byX)
                run.keysX.push_back(TwiceCentreX(*mFaces[i]));
        }
        mBase = faces.data();
    }

    size_t Count() const { return mFaces.size(); }
    FrameFace& Face(size_t i) const { return *mFaces[i]; }
    size_t PositionOf(const FrameFace* face) const { return mPosition[static_cast<size_t>(face - mBase)]; }
    size_t RunOf(size_t i) const { return mRunOf[i]; }
    const std::vector<Run>& Runs() const { return mRuns; }

    // The first run after run whose frame is above frame (the run count when
    // there is none).
    size_t FirstRunAbove(size_t run, int64_t frame) const
    {
        size_t lo = run;
        size_t hi = mRuns.size();
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (mRuns[mid].frame > frame)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }

    // Calls visit(position) for every face of run whose distance to face can
    // be at most limit (a superset: visit measures), in no particular order;
    // stops when visit answers true.
    template <class Visit>
    bool FindNear(const Run& run, const FrameFace& face, double limit, Visit visit) const
    {
        // A distance of at most limit <= 0.43 needs sizes within a ratio of
        // 1.75 and centres at most limit x the mean size apart, so less than
        // limit x 1.375 x the face's size; the margin covers rounding.
        const double size = face.size;
        if (!(size > 0.0) || !std::isfinite(size))
            return false;
        const double reach = 2.0 * (limit * 1.375 * size * 1.01 + 2.0);
        const double centreX = static_cast<double>(TwiceCentreX(face));
        const double centreY = static_cast<double>(TwiceCentreY(face));
        const double lowX = centreX - reach;
        const double highX = centreX + reach;
        std::vector<int64_t>::const_iterator it =
            std::lower_bound(run.keysX.begin(), run.keysX.end(), lowX,
                             [](int64_t key, double value) { return static_cast<double>(key) < value; });
        for (; it != run.keysX.end() && static_cast<double>(*it) <= highX; ++it) {
            const size_t position = run.byX[static_cast<size_t>(it - run.keysX.begin())];
            if (std::fabs(static_cast<double>(TwiceCentreY(*mFaces[position])) - centreY) > reach)
                continue;
            if (visit(position))
                return true;
        }
        return false;
    }

private:
    static int64_t TwiceCentreX(const FrameFace& f) { return static_cast<int64_t>(f.blx) + f.trx; }
    static int64_t TwiceCentreY(const FrameFace& f) { return static_cast<int64_t>(f.bly) + f.try_; }

    std::vector<FrameFace*> mFaces;
    std::vector<size_t> mPosition; // vector index -> position in the order
    std::vector<size_t> mRunOf;    // position -> run
    std::vector<Run> mRuns;
    const FrameFace* mBase = nullptr;
};

} // namespace

int32_t DetectorIndexOf(const char* detectorType)
{
    if (detectorType == nullptr)
        return kDetectorIndexOther;
    if (std::strcmp(detectorType, "Detector1.bin") == 0)
        return kDetectorIndex1;
    if (std::strcmp(detectorType, "Detector2.bin") == 0)
        return kDetectorIndex2;
    if (std::strcmp(detectorType, "Detector3.bin") == 0)
        return kDetectorIndex3;
    return kDetectorIndexOther;
}

int32_t ShotEnd(const CutMap& cuts, int32_t frame)
{
    const CutMap::const_iterator cut = cuts.upper_bound(frame);
    if (cut == cuts.end())
        return std::numeric_limits<int32_t>::max();
    return cut->first - 1; // cut->first > frame: no overflow
}

bool PassesConfidenceGate(const FrameFace& face, int32_t detectorIndex)
{
    const bool mainDetector = face.detectorID == DetectorAPI::kMainDetector;
    switch (detectorIndex) {
    case kDetectorIndexOther:
        return face.confidence >= (mainDetector ? kGateMainOfOtherDetector : kGateOtherOfOtherDetector);
    case kDetectorIndex1:
        return !mainDetector || face.confidence >= kGateMainOfFirstDetector;
    default:
        return true;
    }
}

double FaceDistance(FrameFace& a, FrameFace& b)
{
    const double sizeA = BoxSize(a);
    const double sizeB = BoxSize(b);
    if (!(sizeA > 0.0) || !(sizeB > 0.0))
        return std::numeric_limits<double>::infinity();
    // The differences of twice the centres, in 64 bits: the boxes come from
    // the host.
    const int64_t sumX = (static_cast<int64_t>(a.blx) + a.trx) - (static_cast<int64_t>(b.blx) + b.trx);
    const int64_t sumY = (static_cast<int64_t>(a.bly) + a.try_) - (static_cast<int64_t>(b.bly) + b.try_);
    const double dx = static_cast<double>(sumX) * 0.5;
    const double dy = static_cast<double>(sumY) * 0.5;
    const double dist = std::sqrt(dx * dx + dy * dy);
    const double d = dist / ((sizeA + sizeB) * 0.5);
    double r = sizeB > sizeA ? sizeB / sizeA : sizeA / sizeB;
    r = r - 1.0;
    if ((LiesInside(a, b) || LiesInside(b, a)) && r < kContainmentRatioLimit)
        return d;
    return d + r;
}

void LinkNextFaces(std::vector<FrameFace>& faces, const CutMap& cuts, int32_t skipFrames, int32_t detectorIndex)
{
    const FrameOrder order(faces);
    const std::vector<FrameOrder::Run>& runs = order.Runs();
    const int64_t gapLimit = static_cast<int64_t>(skipFrames) + 1;
    std::vector<std::pair<size_t, double>> candidates;
    for (size_t r = 0; r + 1 < runs.size(); ++r) {
        const FrameOrder::Run& run = runs[r];
        // The candidates of every face of this frame: the faces of the next
        // frame with faces, when it lies in the same shot.
        const FrameOrder::Run& next = runs[r + 1];
        if (next.frame > ShotEnd(cuts, run.frame))
            continue;
        const bool farGap = static_cast<int64_t>(next.frame) - run.frame > gapLimit;
        for (size_t i = run.begin; i < run.end; ++i) {
            FrameFace& face = order.Face(i);
            if (!PassesConfidenceGate(face, detectorIndex))
                continue;
            // Every candidate that can win, in the order of the face list.
            candidates.clear();
            order.FindNear(next, face, kLinkLimit, [&](size_t k) {
                FrameFace& candidate = order.Face(k);
                if (candidate.claimed || !PassesConfidenceGate(candidate, detectorIndex))
                    return false;
                const double d = FaceDistance(face, candidate);
                if (d > kLinkLimit || !(d < kStartDistance) || (d > kNearLimit && farGap))
                    return false;
                candidates.emplace_back(k, d);
                return false;
            });
            std::sort(candidates.begin(), candidates.end());

            double best = kStartDistance;
            size_t winner = 0;
            bool won = false;
            // The claimed faces between this face and a candidate are
            // measured against the first candidate after them that is nearer
            // than the best so far.
            size_t scan = i + 1;
            for (const std::pair<size_t, double>& c : candidates) {
                const double d = c.second;
                if (!(d < best))
                    continue;
                FrameFace& candidate = order.Face(c.first);
                const size_t from = scan;
                const size_t to = c.first;
                scan = to;
                // A claimed face nearer to the candidate than this one keeps
                // it away.
                const auto nearer = [&](size_t k) {
                    FrameFace& other = order.Face(k);
                    return k >= from && k < to && other.claimed && FaceDistance(other, candidate) < d;
                };
                if (order.FindNear(run, candidate, d, nearer) || order.FindNear(next, candidate, d, nearer))
                    continue;
                best = d;
                winner = c.first;
                won = true;
            }
            if (won)
                Link(face, order.Face(winner));
        }
    }
}

void ExtendPaths(std::vector<FrameFace>& faces, const CutMap& cuts, int32_t skipFrames)
{
    const FrameOrder order(faces);
    const std::vector<FrameOrder::Run>& runs = order.Runs();
    const int64_t reach = 2 * (static_cast<int64_t>(skipFrames) + 1);
    // The faces that end a chain of another head.
    std::set<size_t> chainEnds;
    for (size_t i = 0; i < order.Count(); ++i) {
        if (order.Face(i).hasPrev && !order.Face(i).hasNext)
            chainEnds.insert(i);
    }

    for (size_t head = 0; head < order.Count(); ++head) {
        FrameFace& h = order.Face(head);
        if (!h.hasNext || h.hasPrev)
            continue;
        FrameFace* tail = &h;
        bool linked = true;
        // A chain that grew is extended again from its new end.
        while (linked) {
            linked = false;
            tail = ChainEnd(tail);
            const int64_t shotEnd = ShotEnd(cuts, tail->frame);
            for (;;) {
                // The window: the frames after the end, up to its reach and
                // its shot's end.
                const int64_t tailFrame = tail->frame;
                const int64_t limit = std::min(shotEnd, tailFrame + reach);
                const size_t tailRun = order.RunOf(order.PositionOf(tail));
                const size_t runLow = order.FirstRunAbove(tailRun, tailFrame);
                const size_t runHigh = order.FirstRunAbove(runLow, limit);
                if (runLow >= runHigh)
                    break;
                const size_t low = runs[runLow].begin;
                const size_t high = runs[runHigh - 1].end;
                // Once the chain has grown, the first end of another chain
                // in the window stops this walk.
                size_t stop = high;
                if (linked) {
                    const std::set<size_t>::const_iterator end = chainEnds.lower_bound(low);
                    if (end != chainEnds.end() && *end < high)
                        stop = *end;
                }
                size_t join = high;
                if (!tail->hasNext) {
                    for (size_t r = runLow; r < runHigh && runs[r].begin < stop && join == high; ++r) {
                        order.FindNear(runs[r], *tail, kExtensionLimit, [&](size_t k) {
                            FrameFace& candidate = order.Face(k);
                            if (k < join && !candidate.claimed && FaceDistance(*tail, candidate) <= kExtensionLimit)
                                join = k;
                            return false;
                        });
                    }
                }
                if (join >= stop)
                    break;
                FrameFace& joined = order.Face(join);
                chainEnds.erase(order.PositionOf(tail));
                Link(*tail, joined);
                if (!joined.hasNext)
                    chainEnds.insert(join);
                tail = &joined;
                linked = true;
            }
        }
    }
}

} // namespace MORV
