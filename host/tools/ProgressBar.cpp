/*
 * Redraws one status line on the standard error stream by returning to its start with a carriage
 * return; Finish then moves past that line if anything was drawn.
 */
#include "host/tools/ProgressBar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace VexluneHostTool {

ProgressBar::ProgressBar(bool quiet, int64_t total)
    : mQuiet(quiet), mTerminal(::isatty(STDERR_FILENO) == 1), mTotal(total)
{
}

void ProgressBar::Show(int64_t done, size_t faces)
{
    if (mQuiet || !mTerminal)
        return;
    mDrawn = true;
    if (mTotal <= 0) {
        std::fprintf(stderr, "\rframes %lld, %zu faces", static_cast<long long>(done), faces);
    } else {
        const int32_t width = 30;
        // A total that proves too low is raised to done, so the bar never exceeds its width. For
        // example, 50 of 200 frames gives 30 * 50 / 200 = 7 marks and 23 dots.
        const int64_t total = std::max(mTotal, done);
        std::string bar(static_cast<size_t>(width * done / total), '#');
        bar.resize(width, '.');
        std::fprintf(stderr, "\rframes [%s] %lld/%lld, %zu faces", bar.c_str(), static_cast<long long>(done),
                     static_cast<long long>(total), faces);
    }
    // The line has no newline, so it is flushed explicitly.
    std::fflush(stderr);
}

void ProgressBar::Finish()
{
    if (mDrawn)
        std::fputc('\n', stderr);
    mDrawn = false;
}

} // namespace VexluneHostTool
