// One face track: its faces in chain order.
#pragma once

#include <vector>

#include "MORVPlugin/Vexlune/source/TimedFace.h"

namespace MORV {

class FacePath {
public:
    FacePath() = default;
    FacePath(const FacePath&) = default;
    FacePath& operator=(const FacePath&) = default;
    virtual ~FacePath() {}

    std::vector<TimedFace> faces;
};

} // namespace MORV
