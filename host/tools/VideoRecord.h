// The record of a video, written while the video is read: its header with
// the first frame, every analysed frame as it is committed, the tracks of
// each closed shot (held in a temporary file until the frames' list is
// closed, for they follow it), and the counts and faults at the end.
// Memory holds none of it.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "host/tools/ElementSpill.h"
#include "host/tools/RecordOutput.h"

namespace VexluneHostTool {

class VideoRecord {
public:
    // header: the members before "frames".
    VideoRecord(RecordOutput& output, nlohmann::ordered_json header) : mOutput(output), mHeader(std::move(header)) {}

    // Begins the record (once): its header and the frames' list.
    void Begin();
    bool Begun() const { return mBegun; }
    // An analysed frame; the standard output is flushed, so that the frames
    // appear as the video goes.
    void Frame(const nlohmann::ordered_json& frame);
    void Tracks(const std::vector<nlohmann::ordered_json>& tracks);
    size_t TrackCount() const { return mTracks.Count(); }
    // Closes the frames, writes the tracks and then the members of tail.
    void Finish(const nlohmann::ordered_json& tail);
    // A record begun and not finished: the array being written closed, then
    // "error".
    void Abandon(const std::string& error);

private:
    RecordOutput& mOutput;
    nlohmann::ordered_json mHeader;
    ElementSpill mTracks;
    bool mBegun = false;
};

} // namespace VexluneHostTool
