// The single-image request's helpers, one header per concern: mapping the
// faces back into the input image (FaceMapping.h), merging the faces of the
// angles (FaceMerging.h), the filter's thumbnails (FaceThumbnail.h) and
// handing them to the filter (ThumbnailFilter.h). Include the one you need;
// this header gathers them for code that uses several.
#pragma once

#include "MORVPlugin/Vexlune/source/FaceMapping.h"
#include "MORVPlugin/Vexlune/source/FaceMerging.h"
#include "MORVPlugin/Vexlune/source/FaceThumbnail.h"
#include "MORVPlugin/Vexlune/source/ThumbnailFilter.h"
