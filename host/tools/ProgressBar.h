// Progress of a video on the standard error stream: a bar redrawn in place,
// only when that stream is a terminal.
#pragma once

#include <cstdint>
#include <cstddef>

namespace VexluneHostTool {

class ProgressBar {
public:
    // total: the frame count when known in advance, else 0 (the bar then
    // counts frames). quiet: no bar.
    ProgressBar(bool quiet, int64_t total);
    void Show(int64_t done, size_t faces);
    // Ends the bar's line.
    void Finish();

private:
    bool mQuiet;
    bool mTerminal;
    bool mDrawn = false;
    int64_t mTotal;
};

} // namespace VexluneHostTool
