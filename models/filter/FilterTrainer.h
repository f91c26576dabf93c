// vexlune-filter-trainer's work: the false-positive filter of a detector
// model fitted on labelled photos and written as its filter file.
//
// The detector (the model with its report level lowered to objectT, default
// 0.001) searches every photo of the label files at the angles of a rotation
// search (default 7.5 degrees, 9 angles: 0, -7.5, 7.5, ... -30, 30); every hit
// is cut and converted exactly as the single-image request hands it to the
// filter, and labelled by its best overlap with the photo's faces. The fit is
// FilterFit's; the written file is read back with the module's filter and
// applied to every fitted hit. Photos are searched by a few workers at once,
// their hits kept in photo order, and every fit stops on its passes and
// tolerance: the file does not depend on the threads or the machine.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "models/filter/FilterPhotos.h"
#include "models/filter/ThumbnailCollector.h"

namespace VexluneFilter {

struct TrainerSettings {
    std::string model;
    std::vector<std::string> fit;     // label files
    std::vector<std::string> photos;  // folders to look for the photos in
    std::string out;
    float objectThreshold = 0.001f;
    double rotationStep = 7.5;
    int rotationCount = 9;
    double keep = 0.98;
    std::vector<double> cs{0.01, 0.03, 0.1, 0.3, 1.0};
    int threads = 0;                  // the pool's threads and at most 8 workers; 0: every processor
    bool profileFaces = false;        // hits on profile faces are faces (Detector2), else left out
};

// The photos searched at once for a thread count (0: every processor): at
// most 8, each search spread over the pool as well.
unsigned photoWorkers(int threads);

// Runs work on workers threads (runWorkers) and waits for them all; false with
// the first message of errors (one slot a photo) when any is set.
bool runPhotoWorkers(unsigned workers, const std::function<void()>& work, const std::vector<std::string>& errors,
                     std::string& error);

// The hits of each photo by detectors made from the model file (workers
// photos at once), each hit's overlap and face set from the photo's labels
// and its photo index; in photo order, then in the order of the search.
bool collectLabelledHits(const std::string& modelPath, const std::vector<LabelledPhoto>& photos,
                         const std::vector<float>& angles, unsigned workers, std::vector<FilterSample>& samples,
                         std::string& error);

// The whole fit; figures on the standard output; false with a message.
bool trainFilter(const TrainerSettings& settings, std::string& error);

} // namespace VexluneFilter
