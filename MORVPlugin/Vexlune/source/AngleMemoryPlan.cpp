#include "MORVPlugin/Vexlune/source/AngleMemoryPlan.h"

#include <algorithm>
#include <cmath>

namespace MORV {

CanvasSize PaddedCanvasSize(int32_t w, int32_t h)
{
    return {static_cast<int32_t>(static_cast<float>(w) * 1.5f), static_cast<int32_t>(static_cast<float>(h) * 1.5f)};
}

void TurnedBoxSize(int32_t w, int32_t h, double angle, double& boxW, double& boxH)
{
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    const double dw = static_cast<double>(w);
    const double dh = static_cast<double>(h);
    boxW = std::max(std::trunc(dw * std::fabs(c) + dh * std::fabs(s)), 1.0);
    boxH = std::max(std::trunc(dw * std::fabs(s) + dh * std::fabs(c)), 1.0);
}

int64_t StageBytes(int64_t width, int64_t height)
{
    return 3 * width * height;
}

int64_t IntegralTableBytes(int64_t width, int64_t height)
{
    return static_cast<int64_t>(sizeof(int32_t) + sizeof(double)) * (width + 1) * (height + 1);
}

int64_t KeptImageBytes(int64_t width, int64_t height)
{
    return 4 * width * height;
}

int64_t AngleSearchBytes(int32_t w, int32_t h, double angle, bool pad, bool keepImage)
{
    // A canvas too large for any budget counts as the most there is.
    constexpr double kMostBytes = 9.0e18;
    double cw = w;
    double ch = h;
    double canvasStage = 0.0; // a canvas of its own besides the copy
    if (angle == 0.0 && pad) {
        const CanvasSize padded = PaddedCanvasSize(w, h);
        cw = padded.width;
        ch = padded.height;
        canvasStage = 1.0;
    } else if (angle != 0.0) {
        TurnedBoxSize(w, h, angle, cw, ch);
        canvasStage = 1.0;
    }
    const double turning = 3.0 * w * h + canvasStage * 3.0 * cw * ch;
    const double searching = 3.0 * cw * ch +
                             static_cast<double>(sizeof(int32_t) + sizeof(double)) * (cw + 1.0) * (ch + 1.0) +
                             (keepImage ? 4.0 * cw * ch : 0.0);
    const double bytes = std::max(turning, searching);
    return bytes >= kMostBytes ? static_cast<int64_t>(kMostBytes) : static_cast<int64_t>(bytes);
}

int64_t RequestBudgetBytes(int64_t upright, int64_t largestAngle, int64_t hostLimit)
{
    const int64_t searches = std::max(2 * upright, largestAngle);
    int64_t budget = searches >= kMaxRequestBudget - kBudgetAllowance ? kMaxRequestBudget : searches + kBudgetAllowance;
    if (hostLimit > 0)
        budget = std::min(budget, hostLimit);
    return budget;
}

int64_t PlannedPeakBytes(const std::vector<int64_t>& estimates, int32_t n)
{
    const int32_t count = static_cast<int32_t>(estimates.size());
    if (n < 1 || count == 0)
        return 0;
    const int32_t per = count / n;
    int64_t total = 0;
    int32_t next = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t share = i == n - 1 ? count - next : per;
        if (share > 0)
            total += *std::max_element(estimates.begin() + next, estimates.begin() + next + share);
        next += share;
    }
    return total;
}

int32_t ExecutorsWithinBudget(const std::vector<int64_t>& estimates, int32_t maxExecutors, int64_t budget)
{
    if (maxExecutors < 1)
        return maxExecutors;
    for (int32_t n = maxExecutors; n > 1; --n)
        if (PlannedPeakBytes(estimates, n) <= budget)
            return n;
    return 1;
}

} // namespace MORV
