#include "MORVPlugin/Vexlune/source/FaceTrackLinking.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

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

bool FrameBefore(const FrameFace& a, const FrameFace& b)
{
    return a.frame < b.frame;
}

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

void LinkNextFace(size_t faceIndex, std::vector<FrameFace>& faces, const CutMap& cuts, int32_t skipFrames,
                  int32_t detectorIndex)
{
    const size_t count = faces.size();
    if (faceIndex >= count)
        return;
    FrameFace& face = faces[faceIndex];
    if (!PassesConfidenceGate(face, detectorIndex) || faceIndex + 1 == count)
        return;
    const int32_t shotEnd = ShotEnd(cuts, face.frame);

    // The candidates: the faces of the next frame that has faces.
    size_t first = faceIndex + 1;
    while (first < count && faces[first].frame <= face.frame)
        ++first;
    if (first == count)
        return;
    const int32_t candidateFrame = faces[first].frame;
    const int64_t gapLimit = static_cast<int64_t>(skipFrames) + 1;

    double best = kStartDistance;
    FrameFace* winner = nullptr;
    // The scan of claimed faces between this face and the candidates goes on
    // from where the previous candidate left it.
    size_t scan = faceIndex + 1;
    for (size_t k = first; k < count && faces[k].frame <= candidateFrame; ++k) {
        FrameFace& candidate = faces[k];
        if (candidate.frame > shotEnd)
            break;
        if (candidate.claimed || !PassesConfidenceGate(candidate, detectorIndex))
            continue;
        const double d = FaceDistance(face, candidate);
        if (!(d < best) || d > kLinkLimit)
            continue;
        if (d > kNearLimit && static_cast<int64_t>(candidate.frame) - face.frame > gapLimit)
            continue;
        // A claimed face nearer to the candidate than this one keeps it away.
        double nearest = d;
        for (; scan != k; ++scan) {
            if (faces[scan].claimed)
                nearest = std::min(nearest, FaceDistance(faces[scan], candidate));
        }
        if (d > nearest)
            continue;
        best = d;
        winner = &candidate;
    }
    if (winner != nullptr)
        Link(face, *winner);
}

void ExtendPaths(std::vector<FrameFace>& faces, const CutMap& cuts, int32_t skipFrames)
{
    const size_t count = faces.size();
    // In frame order no face after one beyond the reach can be within it.
    const bool inFrameOrder = std::is_sorted(faces.begin(), faces.end(), FrameBefore);
    const int64_t reach = 2 * (static_cast<int64_t>(skipFrames) + 1);

    size_t head = 0;
    while (head < count) {
        bool linked = false;
        FrameFace& h = faces[head];
        if (h.hasNext && !h.hasPrev) {
            FrameFace* tail = ChainEnd(&h);
            const int64_t shotEnd = ShotEnd(cuts, tail->frame);
            int64_t tailFrame = tail->frame;
            for (size_t k = static_cast<size_t>(tail - faces.data()) + 1; k < count; ++k) {
                FrameFace& candidate = faces[k];
                const int64_t limit = std::min(shotEnd, tailFrame + reach);
                if (!(tailFrame < candidate.frame && candidate.frame <= limit)) {
                    if (inFrameOrder && candidate.frame > limit)
                        break;
                    continue;
                }
                const bool endsAnotherChain = candidate.hasPrev && !candidate.hasNext;
                // A joined chain head keeps its successor: the chain goes on
                // from its real end after the restart, never by replacing
                // that successor (its faces would be in no track).
                if (!candidate.claimed && !tail->hasNext && FaceDistance(*tail, candidate) <= kExtensionLimit) {
                    Link(*tail, candidate);
                    tail = &candidate;
                    tailFrame = candidate.frame;
                    linked = true;
                }
                if (endsAnotherChain && linked)
                    break;
            }
        }
        // A chain that grew is extended again from its new end.
        if (!linked)
            ++head;
    }
}

} // namespace MORV
