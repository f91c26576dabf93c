#include "MORVPlugin/Vexlune/source/FacePathOutput.h"

#include "MORVPlugin/Vexlune/source/FaceRect.h"

namespace MORV {

void BuildFacePaths(FacePathList& paths, const std::vector<FrameFace>& faces)
{
    for (const FrameFace& head : faces) {
        if (!head.hasNext || head.hasPrev)
            continue;
        FacePath path;
        // Every link leads to a face of a later frame: a chain holds at most
        // all of them.
        const FrameFace* face = &head;
        for (size_t n = 0; face != nullptr && n < faces.size(); ++n) {
            const TimedFace& timed = *face;
            path.faces.push_back(timed);
            face = face->hasNext ? face->next : nullptr;
        }
        paths.paths.push_back(path);
    }
}

void WriteFacePaths(PropertyList& result, const FacePathList& paths)
{
    result.Clear();
    for (const FacePath& path : paths.paths) {
        result.BeginNode("facePath");
        result.BeginNode("allRects");
        for (const TimedFace& face : path.faces) {
            BeginRectsEntry(result, face.blx, face.bly, face.trx, face.try_);
            result.AddFloat64("angle", face.angle);
            result.AddFloat64("confidence", face.confidence);
            result.AddFloat64("timeCode", face.timeCode);
            result.EndNode();
        }
        result.EndNode();
        result.EndNode();
    }
}

} // namespace MORV
