// What the search of one angle of a single-image request holds at its peak,
// the budget of the whole request, and how many groups of angles fit side
// by side within it.
//
// One angle holds first the picture's three-byte copy and its canvas (three
// bytes a pixel: the turned picture's bounding box, the padded 1.5 x canvas
// at angle 0 with padding, else the copy itself), then, the copy freed, the
// canvas with its integral tables (12 bytes an element, (width + 1) x
// (height + 1)) and, when the faces are filtered, a four-byte copy of the
// canvas; the larger of the two is its peak. The estimate is of the picture
// before scaling: a scaled search holds less.
#pragma once

#include <cstdint>
#include <vector>

namespace MORV {

// The budget of a request: twice what its upright search holds, or what its
// largest angle holds alone when that is more (a turned canvas within the
// loader's bound has at most 4 x the pixels + 4 Mpx), plus kBudgetAllowance
// (small pictures keep their angles side by side); at most kMaxRequestBudget.
// A host may ask for less.
constexpr int64_t kBudgetAllowance = int64_t(256) << 20;
constexpr int64_t kMaxRequestBudget = int64_t(4) << 30;

struct CanvasSize {
    int32_t width = 0;
    int32_t height = 0;
};

// The canvas of a w x h picture at angle (radians): the bounding box of the
// turned picture, the 1.5 x padded canvas at angle 0 with pad, else w x h.
// The bounding box is given in double: a thin picture turned steeply may not
// fit an int32_t canvas.
CanvasSize PaddedCanvasSize(int32_t w, int32_t h);
void TurnedBoxSize(int32_t w, int32_t h, double angle, double& boxW, double& boxH);

int64_t StageBytes(int64_t width, int64_t height);          // three bytes a pixel
int64_t IntegralTableBytes(int64_t width, int64_t height);  // both tables of a w x h source
int64_t KeptImageBytes(int64_t width, int64_t height);      // four bytes a pixel

// The peak of one angle's search of a w x h picture (see above).
int64_t AngleSearchBytes(int32_t w, int32_t h, double angle, bool pad, bool keepImage);

// The request's budget from the estimates of its upright search and of its
// largest angle; hostLimit above 0 lowers it.
int64_t RequestBudgetBytes(int64_t upright, int64_t largestAngle, int64_t hostLimit);

// What n executors dealt the angles as SplitWorkItems deals them (count / n
// each, the rest to the last) hold at most at once: the sum over the
// executors of the largest estimate of each one's angles.
int64_t PlannedPeakBytes(const std::vector<int64_t>& estimates, int32_t n);

// The most executors, at most maxExecutors, whose planned peak stays within
// budget; 1 when even one is over (the caller leaves out the angles that do
// not fit alone); maxExecutors itself when below 1.
int32_t ExecutorsWithinBudget(const std::vector<int64_t>& estimates, int32_t maxExecutors, int64_t budget);

} // namespace MORV
