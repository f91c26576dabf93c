// The face tracks of one grouping request, in the order of their first faces.
#pragma once

#include <vector>

#include "MORVPlugin/Vexlune/source/FacePath.h"

namespace MORV {

class FacePathList {
public:
    FacePathList() = default;
    FacePathList(const FacePathList&) = default;
    FacePathList& operator=(const FacePathList&) = default;
    virtual ~FacePathList() {}

    std::vector<FacePath> paths;
};

} // namespace MORV
