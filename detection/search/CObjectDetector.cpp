/*
 * Runs a detection over a stream and reports the faces. setStream attaches the images, then apply
 * rewinds them and starts the list search, which sends raw window hits through processHit into
 * hitGroups and calls finishImage through endImage. finishImage refines the grouped hits, may scan
 * some scales again at shifted positions, and passes on the hits above their report level. The
 * SingleWindowData caches only speed up refinement: a missing entry is answered with null.
 */
#include "detection/search/CObjectDetector.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <set>

#include <boost/bind/bind.hpp>

#include "detection/base/EngineMath.h"
#include "detection/base/ExceptionUtils.h"
#include "detection/model/DetectorData.h"
#include "detection/search/HitObserver.h"

namespace DetectionUtils {

CObjectDetector::CObjectDetector(const boost::shared_ptr<DetectorData>& data)
{
    const DetectorData& d = *data;
    name = d.name;
    hitAnalyzer = d.hitAnalyzer;
    preferredImageSize = d.preferredImageSize;
    doScaleFocus = d.doScaleFocus;
    // Without a first classifier the other two slots are not looked at and the search gets no
    // sampling function. Classifiers are appended, so a DetectorID is a position and not a slot:
    // with slot 1 empty, the classifier of slot 2 gets DetectorID 1.
    if (d.classifiers[0]) {
        listSearch.setModel(d.classifiers[0], d.samplingFn);
        if (d.classifiers[1])
            listSearch.imageSearch.addClassifier(d.classifiers[1]);
        if (d.classifiers[2])
            listSearch.imageSearch.addClassifier(d.classifiers[2]);
    }
    listSearch.endImage = boost::bind(&CObjectDetector::finishImage, this);

    // The rotation patches of refinement have one size per classifier: their
    // records are compiled for it once. Without (any failure) refinement
    // scores the records directly, with the same result.
    if (!hitAnalyzer.gridPoints().empty()) {
        for (const VqIntegralClassifierPtr& c : listSearch.imageSearch.classifiers) {
            boost::shared_ptr<SingleWindowData> patch;
            try {
                if (c && c->features && !c->features->empty()) {
                    patch.reset(new SingleWindowData());
                    c->compileForSingleWindows(0, hitAnalyzer.patchStride(*c), *patch);
                }
            } catch (...) {
                patch.reset();
            }
            // Pushed even when null, so that the index in patchData stays equal to the DetectorID.
            patchData.push_back(patch);
        }
    }
}

const SingleWindowData* CObjectDetector::patchDataOf(int32_t id) const
{
    return id >= 0 && id < static_cast<int32_t>(patchData.size()) ? patchData[static_cast<size_t>(id)].get() : nullptr;
}

// The pointer belongs to the map and holds until prepareSearchData next drops that key or clears
// the map.
const SingleWindowData* CObjectDetector::searchDataOf(int32_t id, int32_t k) const
{
    const auto found = searchData.find(std::make_pair(id, k));
    return found == searchData.end() ? nullptr : found->second.get();
}

void CObjectDetector::prepareSearchData(const HitList& hits)
{
    const VqIntegralImagePtr& image = listSearch.imageSearch.integralImage;
    if (!image)
        return;
    // Compiled records fit one row stride only, so an image with another stride makes every entry
    // useless.
    if (image->stride() != searchDataStride) {
        searchData.clear();
        searchDataStride = image->stride();
    }
    // The scales of this image's hits, in the order of the hits; what was
    // compiled for other scales is dropped.
    std::vector<std::pair<int32_t, int32_t>> needed;
    for (const Hit& hit : hits) {
        if (!CHitAnalyzer::needsRefinement(hit))
            continue;
        // classifier() throws for an ID the detector does not have; such a hit is passed over here
        // and the remaining hits still get their data.
        try {
            const std::pair<int32_t, int32_t> key(hit.detectorID,
                                                  CHitAnalyzer::searchScaleIndex(classifier(hit.detectorID), hit));
            if (std::find(needed.begin(), needed.end(), key) == needed.end())
                needed.push_back(key);
        } catch (...) {
        }
    }
    for (auto it = searchData.begin(); it != searchData.end();)
        it = std::find(needed.begin(), needed.end(), it->first) == needed.end() ? searchData.erase(it) : std::next(it);
    // Stale entries are already gone, so the cap counts only scales this image needs. With 8
    // needed and 2 of them cached, 4 more are compiled and the last 2 go without.
    for (const std::pair<int32_t, int32_t>& key : needed) {
        if (searchData.size() >= kMaxSearchData)
            break;
        if (searchData.count(key))
            continue;
        // Without (any failure) the search scores the records directly,
        // with the same result.
        try {
            const VqIntegralClassifier& c = classifier(key.first);
            if (!c.features || key.second < 0 || static_cast<size_t>(key.second) >= c.features->size())
                continue;
            boost::shared_ptr<SingleWindowData> data(new SingleWindowData());
            c.compileForSingleWindows(key.second, searchDataStride, *data, patchDataOf(key.first));
            searchData[key] = data;
        } catch (...) {
        }
    }
}

const VqIntegralClassifier& CObjectDetector::classifier(int32_t id) const
{
    const auto& list = listSearch.imageSearch.classifiers;
    // The thrown value is a string literal, so a handler for std::exception does not catch it; the
    // callers here rely on catch (...).
    if (id < 0 || id >= static_cast<int32_t>(list.size()))
        throw "Dereferencing NULL";
    return *list[static_cast<size_t>(id)];
}

void CObjectDetector::setStream(const CImageStreamPtr& stream)
{
    hitGroups.reset();
    listSearch.stream = stream;
    listSearch.imageTotal = stream ? stream->count() : 0;
}

void CObjectDetector::apply()
{
    // Both flags are cleared because ranOutOfMemory combines them and must speak of this run
    // alone.
    outOfMemory = false;
    listSearch.outOfMemory = false;
    // Read once per run: an observer installed while the search is under way is not seen until the
    // next apply.
    mObserver = CurrentHitObserver();
    try {
        listSearch.stream->reset();
        listSearch.imageCounter = -1;
        listSearch.nextImage();
        listSearch.runSearch(boost::bind(&CObjectDetector::processHit, this, boost::placeholders::_1,
                                         boost::placeholders::_2, boost::placeholders::_3));
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    } catch (...) {
        ExceptionUtils::handleException(currentImageIndex(), "CObjectDetector::apply", false);
    }
    // Reached after a normal end and after a bad_alloc; after another failure, only if
    // handleException returns.
    listSearch.endSearch();
}

void CObjectDetector::processHit(float confidence, const VqRestrictedBounds& bounds, DetectorAPI::DetectorID id)
{
    addHit(confidence, bounds, id, false);
}

void CObjectDetector::addHit(float confidence, const VqRestrictedBounds& bounds, DetectorAPI::DetectorID id,
                             bool focus)
{
    // A failure on one hit is handled here, so that it need not end the scan that is delivering
    // it. The observer is told before grouping and so sees hits that the groups may merge or
    // refuse.
    try {
        const IntRect r = bounds.rect();
        Hit hit;
        hit.imageIndex = currentImageIndex();
        hit.x0 = r.x0;
        hit.y0 = r.y0;
        hit.x1 = r.x1;
        hit.y1 = r.y1;
        hit.angle = 0.0;
        hit.score = confidence;
        hit.skinScore = 0.0f;
        hit.detectorID = id;
        if (mObserver)
            mObserver->rawHit(hit.imageIndex, bounds, confidence, id, focus);
        hitGroups.add(hit);
    } catch (...) {
        ExceptionUtils::handleException(currentImageIndex(), "hit processing", true);
    }
}

float CObjectDetector::reportLevelOf(int32_t id) const
{
    // Looked up even when a report level is set, so an unknown ID throws in both cases.
    const float own = classifier(id).objectT;
    return reportLevel ? *reportLevel : own;
}

std::vector<int32_t> CObjectDetector::scaleFocusIndices() const
{
    const VqIntegralClassifier& main = classifier(0);
    if (!main.domain)
        throw "Dereferencing NULL";
    const std::vector<double>& scales = main.domain->scales;
    std::set<int32_t> indices;
    if (scales.empty())
        return {};
    const int32_t n = static_cast<int32_t>(scales.size());
    for (const Hit& hit : hitGroups.find(currentImageIndex())) {
        if (!(hit.score > reportLevelOf(hit.detectorID)))
            continue;
        // The hit's width in units of the main classifier's window: a hit 48 wide with a window of
        // 24 gives 2.0, and the nearest scale to that is chosen.
        const double r = static_cast<double>(hit.x1 - hit.x0) / main.winSize.x;
        const int32_t k = nearestScaleIndex(scales, r);
        // The nearest scale and the one after it are searched, the latter only where it exists: of
        // 8 scales, index 3 gives 3 and 4, index 7 gives 7 alone. The set removes duplicates and
        // sorts.
        indices.insert(k);
        if (k + 1 < n)
            indices.insert(k + 1);
    }
    return std::vector<int32_t>(indices.begin(), indices.end());
}

void CObjectDetector::scaleFocus()
{
    // Fixed before the first extra scan, so hits found by the scans below do not add further
    // scales.
    const std::vector<int32_t> indices = scaleFocusIndices();
    if (indices.empty())
        return;
    const VqIntegralClassifier& main = classifier(0);
    CImageSearch& search = listSearch.imageSearch;
    for (int32_t index : indices) {
        const CScale scale(*main.domain, index);
        if (!search.samplingFn)
            throw "Dereferencing NULL";
        const IntPoint step = search.samplingFn->step(scale);
        // With a step of 1 there are no positions between the windows already scanned in that
        // direction, so a shifted scan is not made.
        if (step.x == 1 || step.y == 1)
            continue;
        if (!search.integralImage)
            throw "Dereferencing NULL";
        CImageSearch::SearchContext context =
            search.makeContext([this](float confidence, const VqRestrictedBounds& bounds, DetectorAPI::DetectorID id) {
                addHit(confidence, bounds, id, true);
            });
        // Half a step puts the new windows between those of a scan starting at 0: step 4 starts at
        // 2, and step 3 starts at 1.5 rounded to 2.
        const IntPoint origin = roundHalfAway(DoublePoint(step.x / 2.0, step.y / 2.0));
        search.searchScale(context, scale, step, origin);
    }
    // Refines the hits the shifted scans added; those for which needsRefinement is false are
    // passed over.
    localizeHits(currentImage());
}

void CObjectDetector::finishImage()
{
    // Refinement comes first because scale focus chooses its scales from the sizes and scores of
    // the hits in the groups, and the report must see the outcome of both.
    localizeHits(currentImage());
    if (doScaleFocus)
        scaleFocus();
    // The report: a copy, so that the result function cannot disturb the walk.
    const HitList hits = hitGroups.find(currentImageIndex());
    for (const Hit& hit : hits) {
        if (hit.score > reportLevelOf(hit.detectorID) && !resultFunction.empty())
            resultFunction(hit);
    }
}

} // namespace DetectionUtils
