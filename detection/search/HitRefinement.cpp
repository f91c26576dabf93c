// Hit refinement of the object detector: every grouped hit of the current
// image that has not been refined yet gets a position search, the rotation
// and scale grid and its skin-tone score; refined hits whose score rose are
// offered to the groups again.
#include <type_traits>

#include <boost/gil.hpp>

#include "detection/cascade/CSamplingFn.h"
#include "detection/cascade/CScale.h"
#include "detection/cascade/VqIntegralClassifier.h"
#include "detection/image/VqIntegralImage.h"
#include "detection/parallel/ParallelReduce.h"
#include "detection/search/CObjectDetector.h"
#include "detection/search/localizeBody_TBB.h"

namespace DetectionUtils {

namespace {

namespace gil = boost::gil;

template <class View>
void localizeHitsOf(CObjectDetector& detector, const View& view)
{
    const HitList& hits = detector.hitGroups.find(detector.currentImageIndex());
    detector.prepareSearchData(hits);
    HitList out;
    if (hits.size() >= 2) {
        localizeBody_TBB<View> body(&hits, &detector, &view);
        MORVThreading::ParallelReduce(MORVThreading::Range{0, static_cast<int32_t>(hits.size()), 1}, body,
                                      MORVThreading::SimpleSegmenter());
        out.swap(body.result);
    } else {
        for (const Hit& hit : hits) {
            if (!CHitAnalyzer::needsRefinement(hit))
                continue;
            Hit work = hit;
            detector.localizeHit(view, hit, work, out);
        }
    }
    for (const Hit& refined : out)
        detector.hitGroups.add(refined);
}

} // namespace

template <class View>
void CObjectDetector::localizeHit(const View& view, const Hit& stored, Hit& work, HitList& out) const
{
    const VqIntegralClassifier& main = classifier(0);
    if (!main.domain)
        throw "Dereferencing NULL";
    const double r = static_cast<double>(work.x1 - work.x0) / static_cast<double>(main.winSize.x);
    const int32_t k = nearestScaleIndex(main.domain->scales, r);
    const CImageSearch& search = listSearch.imageSearch;
    if (!search.samplingFn || !search.integralImage)
        throw "Dereferencing NULL";
    // The window search's step adjustment is not applied here.
    const IntPoint step = search.samplingFn->step(CScale(*main.domain, k));

    const VqIntegralClassifier& own = classifier(work.detectorID);
    CHitAnalyzer analyzer(hitAnalyzer);
    analyzer.classifier = &own;
    analyzer.patchData = patchDataOf(work.detectorID);
    analyzer.searchData = searchDataOf(work.detectorID, CHitAnalyzer::searchScaleIndex(own, work));
    analyzer.enabled = true;
    analyzer.analyze(view, *search.integralImage, work, step);

    if constexpr (std::is_same<View, gil::gray8c_view_t>::value) {
        work.skinScore = 0.0f;
    } else {
        const float s = own.skinToneAnalyzer.score(view, work);
        work.skinScore = s;
        work.score += s;
    }
    if (work.score > stored.score)
        out.push_back(work);
}

void CObjectDetector::localizeHits(const AnyImageView& view)
{
    boost::gil::apply_operation(view, [this](const auto& v) { localizeHitsOf(*this, v); });
}

} // namespace DetectionUtils
