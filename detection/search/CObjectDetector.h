// The detector proper: made from a loaded model, it searches the images of a
// stream, groups and refines the raw window hits, optionally searches again
// around the scales where faces were found (scale focus), and reports the
// hits that pass their classifier's object threshold.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "detection/base/DetectorID.h"
#include "detection/base/Geometry.h"
#include "detection/base/Hit.h"
#include "detection/base/QelRefCounted.h"
#include "detection/cascade/SingleWindowData.h"
#include "detection/cascade/VqRestrictedBounds.h"
#include "detection/image/CDataStream.h"
#include "detection/image/ImageView.h"
#include "detection/refinement/CHitAnalyzer.h"
#include "detection/search/CHitGroups.h"
#include "detection/search/CImageListSearch.h"

namespace DetectionUtils {

class DetectorData;
class HitObserver;

class CObjectDetector : public QelRefCounted {
public:
    using ResultFunction = boost::function<void(const Hit&)>;

    // Takes the model's settings and shares its classifiers and sampling
    // function; keeps no reference to the data.
    explicit CObjectDetector(const boost::shared_ptr<DetectorData>& data);
    // Its callbacks are bound to this object.
    CObjectDetector(const CObjectDetector&) = delete;
    CObjectDetector& operator=(const CObjectDetector&) = delete;
    ~CObjectDetector() override = default;

    // Empties the hit groups, keeps the stream and takes its count as the
    // number of images (0 for no stream).
    void setStream(const CImageStreamPtr& stream);

    // Searches every image of the attached stream.
    void apply();

    // Whether memory ran out in the last apply (the search then ended early).
    bool ranOutOfMemory() const { return outOfMemory || listSearch.outOfMemory; }

    // The hit function of the scale search. The process's hit observer, if
    // one was installed when apply began, sees each hit.
    void processHit(float confidence, const VqRestrictedBounds& bounds, DetectorAPI::DetectorID id);

    // Refinement, scale focus and report of the current image.
    void finishImage();

    // Refines the grouped hits of the current image (defined with the hit
    // refinement).
    void localizeHits(const AnyImageView& view);

    // Refines one stored hit of the current image: work (a copy of stored) is
    // refined in place and appended to out when its score rose above the
    // stored one. Defined with the hit refinement for the eight view types.
    template <class View>
    void localizeHit(const View& view, const Hit& stored, Hit& work, HitList& out) const;

    // The scale indices the scale focus searches for the current image, in
    // ascending order.
    std::vector<int32_t> scaleFocusIndices() const;

    AnyImageView currentImage() const { return listSearch.currentImage(); }
    int32_t currentImageIndex() const { return listSearch.currentImageIndex(); }

    // The classifier at a DetectorID position; throws "Dereferencing NULL"
    // for a position the detector does not have.
    const VqIntegralClassifier& classifier(int32_t id) const;
    int32_t classifierCount() const { return static_cast<int32_t>(listSearch.imageSearch.classifiers.size()); }

    // The records of classifier id compiled for refinement's rotation
    // patches, or none.
    const SingleWindowData* patchDataOf(int32_t id) const;

    // The confidence a hit of classifier id must lie above to be reported
    // (and to lead the scale focus): this object's report level when one is
    // set, otherwise the classifier's objectT. The level belongs to this
    // object alone; the classifiers it shares with other detectors keep
    // their objectT.
    float reportLevelOf(int32_t id) const;
    void setReportLevel(std::optional<float> level) { reportLevel = level; }

    // The records of classifier id compiled for the position search at scale
    // index k and the current integral image's stride, or none (see
    // prepareSearchData).
    const SingleWindowData* searchDataOf(int32_t id, int32_t k) const;

    // Compiles what searchDataOf answers for the hits that will be refined:
    // what was compiled for another stride or for scales these hits do not
    // have is dropped, and at most kMaxSearchData scales are kept (the
    // others are searched without). Each takes about 64 bytes a record
    // (1.0 MB for Detector1, 0.6 MB for Detector3).
    void prepareSearchData(const HitList& hits);
    static constexpr size_t kMaxSearchData = 6;

    std::string name;
    CImageListSearch listSearch;
    CHitGroups hitGroups;
    CHitAnalyzer hitAnalyzer;
    IntPoint preferredImageSize{0, 0};
    bool doScaleFocus = false;
    ResultFunction resultFunction;
    bool outOfMemory = false;

private:
    void scaleFocus();
    // processHit, with focus for the hits of the scale-focus pass.
    void addHit(float confidence, const VqRestrictedBounds& bounds, DetectorAPI::DetectorID id, bool focus);

    // Replaces every classifier's objectT in the report when set.
    std::optional<float> reportLevel;

    // The process's observer as apply found it (null in the module).
    HitObserver* mObserver = nullptr;

    // Per classifier (DetectorID), see patchDataOf.
    std::vector<boost::shared_ptr<SingleWindowData>> patchData;
    // Per (classifier, scale index), for searchDataStride.
    std::map<std::pair<int32_t, int32_t>, boost::shared_ptr<SingleWindowData>> searchData;
    int32_t searchDataStride = -1;
};

using CObjectDetectorPtr = QelPtr<CObjectDetector>;

} // namespace DetectionUtils
