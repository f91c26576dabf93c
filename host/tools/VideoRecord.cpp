/*
 * Writes one video's record piece by piece through RecordOutput. The record is opened lazily, so a
 * video that fails before its first commit leaves no output behind.
 */
#include "host/tools/VideoRecord.h"

#include <string>

namespace VexluneHostTool {

void VideoRecord::Begin()
{
    if (mBegun)
        return;
    mBegun = true;
    mOutput.Begin();
    for (const auto& member : mHeader.items())
        mOutput.Member(member.key(), member.value());
    mOutput.OpenArray("frames");
}

void VideoRecord::Frame(const nlohmann::ordered_json& frame)
{
    Begin();
    mOutput.Element(frame);
    mOutput.Finish();
}

void VideoRecord::Tracks(const std::vector<nlohmann::ordered_json>& tracks)
{
    // The frames' array is still open here, so tracks are only rendered and set aside; the running
    // count keeps their positions continuous across shots.
    for (const nlohmann::ordered_json& track : tracks)
        mTracks.Add(mOutput.ElementText(track, mTracks.Count()));
}

void VideoRecord::Finish(const nlohmann::ordered_json& tail)
{
    Begin();
    mOutput.CloseArray();
    mOutput.OpenArray("tracks");
    if (mTracks.File() != nullptr)
        mOutput.CopyElements(mTracks.File(), mTracks.Count());
    mOutput.CloseArray();
    for (const auto& member : tail.items())
        mOutput.Member(member.key(), member.value());
    mOutput.End();
}

void VideoRecord::Abandon(const std::string& error)
{
    // With no record open there is nothing to close, and the caller can still write its own error
    // record.
    if (!mOutput.InRecord())
        return;
    if (mOutput.InArray())
        mOutput.CloseArray();
    mOutput.Member("error", error);
    mOutput.End();
}

} // namespace VexluneHostTool
