/*
 * Refines a detected box in place, first by position on the image's integral tables, then over a
 * grid of small rotations and scale factors, each tried on a resampled patch around the box. The
 * stages share the Hit: its score is the bar the next window must beat, and a window that beats it
 * replaces the box and raises the bar. The result therefore depends on the order of evaluation,
 * and the threaded path in analyze is arranged to give what the sequential one gives. The
 * classifier, its domain and the compiled data are borrowed and read without being changed here.
 */
#include "detection/refinement/CHitAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <boost/gil.hpp>

#include "detection/base/DebugStop.h"
#include "detection/base/EngineMath.h"
#include "detection/cascade/CScale.h"
#include "detection/cascade/VqIntegralClassifier.h"
#include "detection/cascade/VqRestrictedBounds.h"
#include "detection/cascade/WindowScratch.h"
#include "detection/image/AffineWarp.h"
#include "detection/image/ImageView.h"
#include "detection/image/VqIntegralImage.h"
#include "detection/parallel/ParallelReduce.h"

namespace DetectionUtils {

namespace {

namespace gil = boost::gil;

// The interleaved patch image of a view type.
template <class View> struct PatchImageOf;
template <> struct PatchImageOf<gil::gray8c_view_t> { using type = gil::gray8_image_t; };
template <> struct PatchImageOf<gil::rgb8c_view_t> { using type = gil::rgb8_image_t; };
template <> struct PatchImageOf<gil::bgr8c_view_t> { using type = gil::bgr8_image_t; };
template <> struct PatchImageOf<gil::rgba8c_view_t> { using type = gil::rgba8_image_t; };
template <> struct PatchImageOf<gil::cmyk8c_view_t> { using type = gil::cmyk8_image_t; };
// A planar view gets the interleaved image of the same colour space, so the warp writes
// interleaved pixels whatever the layout of the source.
template <> struct PatchImageOf<gil::rgb8c_planar_view_t> { using type = gil::rgb8_image_t; };
template <> struct PatchImageOf<gil::rgba8c_planar_view_t> { using type = gil::rgba8_image_t; };
template <> struct PatchImageOf<gil::cmyk8c_planar_view_t> { using type = gil::cmyk8_image_t; };

const VqIntegralClassifier& classifierOf(const CHitAnalyzer& a)
{
    if (!a.classifier)
        throw "Dereferencing NULL";
    return *a.classifier;
}

bool within(int64_t v, int64_t lo, int64_t hi)
{
    return v >= lo && v <= hi;
}

// Evaluates grid points side by side, each from its own copy of the hit;
// each body scores its windows with a scratch of its own.
template <class View>
class GridPointsBody {
public:
    GridPointsBody(const CHitAnalyzer& analyzer, const View& view,
                   const std::vector<std::pair<double, double>>& points, std::vector<Hit>& results)
        : mAnalyzer(&analyzer), mView(&view), mPoints(&points), mResults(&results)
    {
    }
    // The scratch is left out of the copy on purpose: two bodies may run at the same time, and a
    // shared scratch would be overwritten by both.
    GridPointsBody(GridPointsBody& from, MORVThreading::Split)
        : mAnalyzer(from.mAnalyzer), mView(from.mView), mPoints(from.mPoints), mResults(from.mResults)
    {
    }

    // Writes to the result slots of its own range. The ranges of a split do not overlap and the
    // vector is sized beforehand, so the bodies need no lock.
    void operator()(const MORVThreading::Range& range)
    {
        for (int32_t i = range.begin; i < range.end; ++i) {
            const std::pair<double, double>& point = (*mPoints)[static_cast<size_t>(i)];
            mAnalyzer->evaluateAt(*mView, point.first, point.second, (*mResults)[static_cast<size_t>(i)], mScratch);
        }
    }
    // Nothing to merge, as the results already sit in the shared vector at the index of their
    // point.
    void join(GridPointsBody&) {}

private:
    const CHitAnalyzer* mAnalyzer;
    const View* mView;
    const std::vector<std::pair<double, double>>* mPoints;
    std::vector<Hit>* mResults;
    WindowScratch mScratch;
};

} // namespace

template <class View>
void CHitAnalyzer::analyze(const View& view, const VqIntegralImage& integralImage, Hit& hit,
                           const IntPoint& step) const
{
    if (!enabled)
        return;
    const VqIntegralClassifier& cls = classifierOf(*this);
    WindowScratch scratch;   // for every window this call scores on this thread
    // Runs before the grid, so that the rotations start from the improved position and score. The
    // scale is chosen once, from the box as it came in, and stays the same through the recursion.
    localSearch(integralImage, hit, CScale(*cls.domain, searchScaleIndex(cls, hit)), step, scratch);

    // The grid points are taken in order, each from the hit the earlier ones
    // left. Until one of them improves the hit they all start from the same
    // hit, so they are first evaluated side by side on the pool; the hit
    // then takes the result of the first point that improved it, and the
    // points after that one are evaluated again, in order, from there.
    const std::vector<std::pair<double, double>> points = gridPoints();
    size_t next = 0;
    // With fewer than two points, or without worker threads, next stays 0 and the loop at the end
    // does all the work in order.
    if (points.size() >= 2 && MORVThreading::CreateQueuedAsyncThreadedExecutor(-1, false)->IsThreaded()) {
        std::vector<Hit> results(points.size(), hit);
        GridPointsBody<View> body(*this, view, points, results);
        MORVThreading::ParallelReduce(MORVThreading::Range{0, static_cast<int32_t>(points.size()), 1}, body,
                                      MORVThreading::SimpleSegmenter());
        next = points.size();
        for (size_t i = 0; i < points.size(); ++i) {
            // An untouched copy still has the score of hit, so a greater score marks an
            // improvement. If points 0 and 1 fail and point 2 improves, hit takes result 2 and
            // next becomes 3; the results from 3 on started from the old hit and are discarded.
            // Taking the best of all results instead would differ from the sequential order.
            if (results[i].score > hit.score) {
                hit = results[i];
                next = i + 1;
                break;
            }
        }
    }
    for (; next < points.size(); ++next)
        evaluateAt(view, points[next].first, points[next].second, hit, scratch);
}

int32_t CHitAnalyzer::searchScaleIndex(const VqIntegralClassifier& cls, const Hit& hit)
{
    if (!cls.domain)
        throw "Dereferencing NULL";
    // A box 60 wide with a window 20 wide gives 3.0. The height plays no part in the choice.
    const double r = static_cast<double>(hit.x1 - hit.x0) / static_cast<double>(cls.winSize.x);
    return nearestScaleIndex(cls.domain->scales, r);
}

int32_t CHitAnalyzer::patchStride(const VqIntegralClassifier& cls) const
{
    const int64_t PW = static_cast<int64_t>(cls.winSize.x) + 2 * static_cast<int64_t>(rotContext.x);
    // A window 24 wide with a context of 5 gives 24 + 10 + 1 = 35. The sum is made in 64 bits and
    // clamped to 0..INT32_MAX, so extreme settings cannot overflow it.
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(PW + 1, 0), INT32_MAX));
}

std::vector<std::pair<double, double>> CHitAnalyzer::gridPoints() const
{
    std::vector<std::pair<double, double>> points;
    // Without rotation steps the angle 0 is the one angle left, and the division by zero is
    // avoided.
    const double rotStep = numRotSteps != 0 ? rotAngle / numRotSteps : 0.0;
    // With 2 rotation steps up to 0.2 and 1 scale step of 0.1, the angles are -0.2, -0.1, 0, 0.1,
    // 0.2 and the factors 0.9, 1, 1.1, which makes 14 points without the middle one. The 64-bit
    // counters keep the negation and the increment from overflowing; a negative count yields no
    // points.
    for (int64_t i = -static_cast<int64_t>(numRotSteps); i <= numRotSteps; ++i) {
        for (int64_t j = -static_cast<int64_t>(numScaleSteps); j <= numScaleSteps; ++j) {
            if (i == 0 && j == 0)
                continue;
            points.emplace_back(static_cast<double>(i) * rotStep, 1.0 + static_cast<double>(j) * scaleStep);
        }
    }
    return points;
}

// Tries the eight neighbours of the box at one distance, then calls itself with half the step from
// wherever the hit ended up. A step of 8 tries offsets of 2, a step of 4 offsets of 1, a step of 2
// again 1 (0.5 rounds up), and a step of 1 ends it (0.25 rounds to 0). One component reaching 0
// ends the search for both axes.
void CHitAnalyzer::localSearch(const VqIntegralImage& integralImage, Hit& hit, const CScale& scale,
                               const IntPoint& step, WindowScratch& scratch) const
{
    const VqIntegralClassifier& cls = classifierOf(*this);
    // The table has one column and one row more than the image. W and H are inclusive limits, as a
    // window may end exactly at the image's edge.
    const int64_t W = integralImage.tableWidth() - 1;
    const int64_t H = integralImage.tableHeight() - 1;
    const IntPoint s = roundHalfAway(DoublePoint(step.x / 4.0, step.y / 4.0));
    if (s.x == 0 || s.y == 0)
        return;
    // The centre is kept apart from the hit, which changes inside the loops; otherwise the
    // remaining neighbours would be measured from a box that has already moved.
    const int64_t p0x = hit.x0;
    const int64_t p0y = hit.y0;
    const int64_t offsetsY[3] = {-static_cast<int64_t>(s.y), 0, s.y};
    const int64_t offsetsX[3] = {-static_cast<int64_t>(s.x), 0, s.x};
    for (int64_t dy : offsetsY) {
        for (int64_t dx : offsetsX) {
            if (dx == 0 && dy == 0)
                continue;
            // A window must start inside the image; checking that first keeps
            // every later sum within 32 bits.
            const int64_t px = p0x + dx;
            const int64_t py = p0y + dy;
            if (!within(px, 0, W) || !within(py, 0, H))
                continue;
            const VqRestrictedBounds bounds(cls.winSize, scale,
                                            IntPoint(static_cast<int32_t>(px), static_cast<int32_t>(py)));
            const IntPoint size = bounds.scaledSize();
            if (!within(px + size.x, 0, W) || !within(py + size.y, 0, H))
                continue;
            float conf = 0.0f;
            // The bar is the current score, so after all eight neighbours the hit holds the best
            // of them. The box is taken from the bounds and thus gets the size of the window at
            // this scale, which may differ from the size it came with.
            if (cls.evaluateAbove(integralImage, bounds, hit.score, conf, searchData, scratch)) {
                hit.score = conf;
                const IntRect R = bounds.rect();
                hit.x0 = R.x0;
                hit.y0 = R.y0;
                hit.x1 = R.x1;
                hit.y1 = R.y1;
            }
        }
    }
    localSearch(integralImage, hit, scale, roundHalfAway(DoublePoint(step.x / 2.0, step.y / 2.0)), scratch);
}

template <class View>
void CHitAnalyzer::evaluateAt(const View& view, double angle, double scaleFactor, Hit& hit,
                              WindowScratch& scratch) const
{
    using PatchImage = typename PatchImageOf<View>::type;
    const VqIntegralClassifier& cls = classifierOf(*this);

    // The original corner and size are saved because the loops below overwrite the hit while later
    // windows still need them.
    const int32_t x0 = hit.x0;
    const int32_t y0 = hit.y0;
    const int32_t w = hit.x1 - hit.x0;
    const int32_t h = hit.y1 - hit.y0;
    const int32_t winW = cls.winSize.x;
    const int32_t winH = cls.winSize.y;
    // A box without area has no scale to map it by.
    if (w <= 0 || h <= 0)
        return;

    // The mean of the two ratios brings the box to about the window's size: a 40 x 50 box and a 20
    // x 20 window give 0.5 * (0.5 + 0.4) = 0.45.
    const double g = 0.5 * (static_cast<double>(winW) / w + static_cast<double>(winH) / h);
    const double s = g * scaleFactor;
    const double cx = (static_cast<double>(hit.x0) + hit.x1) / 2.0;
    const double cy = (static_cast<double>(hit.y0) + hit.y1) / 2.0;
    const int64_t PW = static_cast<int64_t>(winW) + 2 * static_cast<int64_t>(rotContext.x);
    const int64_t PH = static_cast<int64_t>(winH) + 2 * static_cast<int64_t>(rotContext.y);
    // A margin that leaves no patch (a negative context larger than the
    // window) has no window to evaluate.
    if (PW <= 0 || PH <= 0)
        return;

    const double cs = std::cos(angle);
    const double sn = std::sin(angle);
    // M maps image points to patch points: it rotates and scales about the centre of the box and
    // puts that centre at (PW / 2, PH / 2). The angle is relative to the image, not to an angle
    // the hit already has.
    AffineMatrix M;
    M.a = s * cs;
    M.b = s * sn;
    M.c = -s * sn;
    M.d = s * cs;
    M.e = PW / 2.0 - s * (cs * cx - sn * cy);
    M.f = PH / 2.0 - s * (sn * cx + cs * cy);

    AffineMatrix N; // identity unless M is invertible
    // Equal to s * s up to rounding, since the rotation itself has determinant 1. N, the inverse,
    // takes patch points back to the image.
    const double det = M.a * M.d - M.b * M.c;
    if (affineInvertible(M, det)) {
        N.a = M.d / det;
        N.b = -M.b / det;
        N.c = -M.c / det;
        N.d = M.a / det;
        N.e = -N.a * M.e - N.c * M.f;
        N.f = -N.b * M.e - N.d * M.f;
    } else {
        debugStop();
    }

    PatchImage patch(static_cast<std::ptrdiff_t>(PW), static_cast<std::ptrdiff_t>(PH));
    warpAffine(view, gil::view(patch), M, uniformPixel<View>(127), kSampleBicubic);
    const VqIntegralImage integral(gil::const_view(patch));

    if (!cls.domain)
        throw "Dereferencing NULL";
    // The resampling has already brought the box to window size, so the patch is scanned at scale
    // index 0, the one patchData is compiled for.
    const CScale scale(*cls.domain, 0);

    const DoublePoint origin = DoublePoint(0.0, 0.0) * N;
    // With a context of 5, ox takes 0, 2, ..., 10, so the shifts from the centred position are -5,
    // -3, -1, 1, 3 and 5 on each axis, 36 windows in all.
    for (int64_t oy = 0; oy <= 2 * static_cast<int64_t>(rotContext.y); oy += 2) {
        for (int64_t ox = 0; ox <= 2 * static_cast<int64_t>(rotContext.x); ox += 2) {
            const VqRestrictedBounds bounds(cls.winSize, scale,
                                            IntPoint(static_cast<int32_t>(ox), static_cast<int32_t>(oy)));
            float conf = 0.0f;
            if (cls.evaluateAbove(integral, bounds, hit.score, conf, patchData, scratch)) {
                hit.score = conf;
                hit.angle = angle;
                const DoublePoint q(static_cast<double>(ox - rotContext.x), static_cast<double>(oy - rotContext.y));
                const DoublePoint moved = q * N;
                // Subtracting the image of the origin removes the translation of N and leaves the
                // shift turned and scaled back. At angle 0 and s = 0.5, a shift of 3 patch pixels
                // moves the box by 6 image pixels.
                const IntPoint D = roundHalfAway(DoublePoint(moved.x - origin.x, moved.y - origin.y));
                hit.x0 = wrapAdd(x0, D.x);
                hit.y0 = wrapAdd(y0, D.y);
                hit.x1 = wrapAdd(hit.x0, w);
                hit.y1 = wrapAdd(hit.y0, h);
            }
        }
    }
}

// The template bodies live in this source file, so other files can link just the view types listed
// here. A new view type needs a line below and a PatchImageOf specialization.
#define VEXLUNE_HIT_ANALYZER_INSTANCES(View)                                                                  \
    template void CHitAnalyzer::analyze<View>(const View&, const VqIntegralImage&, Hit&, const IntPoint&) const; \
    template void CHitAnalyzer::evaluateAt<View>(const View&, double, double, Hit&, WindowScratch&) const;

VEXLUNE_HIT_ANALYZER_INSTANCES(gil::gray8c_view_t)
VEXLUNE_HIT_ANALYZER_INSTANCES(gil::rgb8c_view_t)
VEXLUNE_HIT_ANALYZER_INSTANCES(gil::bgr8c_view_t)
VEXLUNE_HIT_ANALYZER_INSTANCES(gil::rgba8c_view_t)
VEXLUNE_HIT_ANALYZER_INSTANCES(gil::cmyk8c_view_t)
VEXLUNE_HIT_ANALYZER_INSTANCES(gil::rgb8c_planar_view_t)
VEXLUNE_HIT_ANALYZER_INSTANCES(gil::rgba8c_planar_view_t)
VEXLUNE_HIT_ANALYZER_INSTANCES(gil::cmyk8c_planar_view_t)

#undef VEXLUNE_HIT_ANALYZER_INSTANCES

} // namespace DetectionUtils
