// The lists a face grouping request reads and writes, built and read back
// for tests: the face list, the scene cuts and the basic media info the host
// stores, and the face tracks of the result.
#pragma once

#include <cstdint>
#include <vector>

#include "MORVFoundation/public/PropertyList.h"
#include "MORVFoundation/public/PropertyPointer.h"

namespace grouping_lists {

struct ListFace {
    int32_t blx, bly, trx, try_;
    double angle;
    double confidence;
    int32_t detectorID;
};

// A square face of the given side with its bottom-left corner at (x, y).
inline ListFace Square(int32_t x, int32_t y, int32_t side = 25, double confidence = 1.0, int32_t detectorID = 0)
{
    return ListFace{x, y, x + side, y + side, 0.0, confidence, detectorID};
}

struct ListFrame {
    double timecode;
    std::vector<ListFace> faces;
};

// The face list as the facelist feature writes it.
inline MORV::PropertyList FaceListOf(const std::vector<ListFrame>& frames)
{
    MORV::PropertyList list;
    for (const ListFrame& frame : frames) {
        list.BeginNode("frame");
        list.AddFloat64("timecode", frame.timecode);
        list.BeginNode("allRects");
        for (const ListFace& face : frame.faces) {
            list.BeginNode("rects");
            list.AddSInt32("blx", face.blx);
            list.AddSInt32("bly", face.bly);
            list.AddSInt32("trx", face.trx);
            list.AddSInt32("try", face.try_);
            list.AddFloat64("angle", face.angle);
            list.AddFloat64("confidence", face.confidence);
            list.AddSInt32("detectorID", face.detectorID);
            list.EndNode();
        }
        list.EndNode();
        list.EndNode();
    }
    return list;
}

// A scene-cut result: one container of entries that each hold "frame".
inline MORV::PropertyList SceneCutsOf(const std::vector<int32_t>& frames)
{
    MORV::PropertyList list;
    list.BeginNode("sceneCuts");
    for (int32_t frame : frames) {
        list.BeginNode("cut");
        list.AddSInt32("frame", frame);
        list.EndNode();
    }
    list.EndNode();
    return list;
}

inline std::vector<uint8_t> BytesOf(const MORV::PropertyList& list)
{
    const uint8_t* data = static_cast<const uint8_t*>(list.GetData());
    return data != nullptr ? std::vector<uint8_t>(data, data + list.GetDataUsed()) : std::vector<uint8_t>();
}

struct TrackFace {
    int32_t blx, bly, trx, try_;
    double angle;
    double confidence;
    double timeCode;
};

inline bool operator==(const TrackFace& a, const TrackFace& b)
{
    return a.blx == b.blx && a.bly == b.bly && a.trx == b.trx && a.try_ == b.try_ && a.angle == b.angle &&
           a.confidence == b.confidence && a.timeCode == b.timeCode;
}

typedef std::vector<std::vector<TrackFace>> TrackList;

// The "facePath" entries of a grouping result.
inline TrackList ReadTracks(const void* bytes, int32_t size)
{
    TrackList tracks;
    if (bytes == nullptr || size <= 0)
        return tracks;
    const MORV::PropertyList result(bytes, size);
    for (int32_t i = 0; i < result.GetCount(); ++i) {
        const MORV::PropertyPointer faces = result[i]["allRects"];
        std::vector<TrackFace> track;
        for (int32_t k = 0; k < faces.GetCount(); ++k) {
            const MORV::PropertyPointer rect = faces[k];
            track.push_back(TrackFace{rect["blx"].AsSInt32(), rect["bly"].AsSInt32(), rect["trx"].AsSInt32(),
                                      rect["try"].AsSInt32(), rect["angle"].AsFloat64(),
                                      rect["confidence"].AsFloat64(), rect["timeCode"].AsFloat64()});
        }
        tracks.push_back(track);
    }
    return tracks;
}

// The number of faces of each track.
inline std::vector<size_t> TrackLengths(const TrackList& tracks)
{
    std::vector<size_t> lengths;
    for (const std::vector<TrackFace>& track : tracks)
        lengths.push_back(track.size());
    return lengths;
}

} // namespace grouping_lists
