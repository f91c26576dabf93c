/*
 * Turns the reader's result codes into a plain yes or no for each frame, and keeps the reason for
 * a failed read as text that also blocks further reads.
 */
#include "host/tools/Y4MSource.h"

#include <utility>

#include "host/tools/ToolFailure.h"

namespace VexluneHostTool {

Y4MSource::Y4MSource(std::unique_ptr<StreamBytes> stream, const std::string& name, const std::string& consumed)
    : mName(name)
{
    std::string error;
    // Throwing here means no source ever exists without a parsed header.
    if (!mReader.Open(std::move(stream), name, consumed, error))
        throw Failure(kExitInput, error);
}

bool Y4MSource::Next(std::vector<uint8_t>& bgra)
{
    if (!mTruncation.empty() || !mDamage.empty())
        return false;
    std::string error;
    const int32_t rc = mReader.ReadFrame(bgra, true, error);
    // Leaves both texts empty, so a stop is reported as neither truncation nor damage.
    if (rc == -3)
        return false;
    if (rc == -2) {
        // mFrames counts delivered frames, so numbering is from zero: after three good frames this
        // says "frame 3".
        mTruncation = "frame " + std::to_string(mFrames) + " was dropped: " + error;
        return false;
    }
    if (rc < 0) {
        // Where a frame begins after damage is not known: the stream ends here.
        mDamage = "frame " + std::to_string(mFrames) + ": " + error + "; the stream is read no further";
        return false;
    }
    mFrames += rc;
    return rc > 0;
}

std::vector<std::string> Y4MSource::Damage() const
{
    return mDamage.empty() ? std::vector<std::string>() : std::vector<std::string>{mDamage};
}

} // namespace VexluneHostTool
