/*
 * Scans one image with one or more classifiers over the scales of the sampling function's domain.
 * A model and a prepared image come first; the search then turns each fitting pair of scale and
 * classifier into a job of a plan, and the plan is run with the caller's hit function. The
 * integral image, the plan, the compiled data and the window count are members kept between calls.
 * Compiled data is reused while the image stride stays the same, so equally wide images do not
 * compile it again.
 */
#include "detection/search/CImageSearch.h"

#include <limits>

#include "detection/base/EngineMath.h"
#include "detection/base/ExceptionUtils.h"
#include "detection/cascade/EvaluateSequence.h"
#include "detection/parallel/ParallelReduce.h"

namespace DetectionUtils {

namespace {

boost::shared_ptr<CompiledClassifierData> newCompiledData()
{
    return boost::shared_ptr<CompiledClassifierData>(new CompiledClassifierData());
}

// Compiles a list of (classifier, scale, data) entries, one task each. A
// failure leaves its entry stale (stride 0): the scan compiles it again when
// it reaches that scale and meets the failure there, in the scan's order.
class CompileBody {
public:
    // The pointers are borrowed: the member lists of the search keep classifier and data alive
    // during the reduce. Each entry has a data object of its own, so the tasks do not write to the
    // same one.
    struct Entry {
        const VqIntegralClassifier* classifier;
        int32_t scaleIndex;
        int32_t classifierIndex;
        CompiledClassifierData* data;
    };

    CompileBody(const std::vector<Entry>& entries, int32_t stride) : mEntries(&entries), mStride(stride) {}
    CompileBody(CompileBody& from, MORVThreading::Split) : mEntries(from.mEntries), mStride(from.mStride) {}

    void operator()(const MORVThreading::Range& range)
    {
        for (int32_t k = range.begin; k < range.end; ++k) {
            const Entry& e = (*mEntries)[static_cast<size_t>(k)];
            try {
                e.classifier->compileForImage(e.scaleIndex, mStride, e.classifierIndex, *e.data);
            } catch (...) {
                e.data->stride = 0;
            }
        }
    }
    void join(CompileBody&) {}

private:
    const std::vector<Entry>* mEntries;
    int32_t mStride;
};

// A step component below 1 (an adjustment below 0.5 rounds a step of 1 to 0)
// cannot be scanned: it is raised to 1.
int32_t atLeastOne(int32_t v)
{
    // planScale divides by the result, so a 0 here would be a division by zero.
    return v < 1 ? 1 : v;
}

} // namespace

// Replaces all classifiers by this one. The three lists are parallel, one element per classifier,
// and must change together. The null check comes first, so a refused call leaves the old model in
// place.
void CImageSearch::setModel(const VqIntegralClassifierPtr& classifier, const CSamplingFnPtr& fn)
{
    if (!classifier)
        throw "Dereferencing NULL";
    classifiers.clear();
    compiled.clear();
    compiledByScale.clear();
    classifiers.push_back(classifier);
    compiled.push_back(newCompiledData());
    compiledByScale.emplace_back();
    samplingFn = fn;
}

// The position in the list becomes the detector id of the jobs. Order also matters because
// planScale stops at the first classifier whose window does not fit the image.
void CImageSearch::addClassifier(const VqIntegralClassifierPtr& classifier)
{
    if (!classifier)
        throw "Dereferencing NULL";
    classifiers.push_back(classifier);
    compiled.push_back(newCompiledData());
    compiledByScale.emplace_back();
}

// Finds or creates the data slot of a classifier and scale; a negative index shares slot 0. The
// returned reference points into a vector that a later call may grow, so copy the pointer rather
// than keep the reference. The data object itself does not move.
const boost::shared_ptr<CompiledClassifierData>& CImageSearch::compiledAt(size_t i, int32_t scaleIndex)
{
    if (compiledByScale.size() < classifiers.size())
        compiledByScale.resize(classifiers.size());
    std::vector<boost::shared_ptr<CompiledClassifierData>>& perScale = compiledByScale[i];
    const size_t s = static_cast<size_t>(scaleIndex < 0 ? 0 : scaleIndex);
    if (perScale.size() <= s)
        perScale.resize(s + 1);
    if (!perScale[s])
        perScale[s] = newCompiledData();
    return perScale[s];
}

void CImageSearch::setProgress(const ProgressFunction& fn, int32_t interval)
{
    progress = fn;
    // The largest 32-bit interval is widened to the largest 64-bit one, so a count beyond
    // 2147483647 windows does not reach it.
    progressInterval = interval == std::numeric_limits<int32_t>::max() ? std::numeric_limits<int64_t>::max() : interval;
}

// Needs a model, since the sampling function is given the image size at the end; planning reads
// the size from there.
void CImageSearch::prepareImage(const AnyImageView& view)
{
    // The previous tables are filled again when nothing else holds them
    // (the frames of a video keep their size); otherwise they go now, before
    // the new tables are built. The last image's jobs hold them too: they
    // are forgotten first.
    mPlan.clear();
    // A count of 1 means this member is the sole holder, so the tables can be overwritten without
    // changing them under anyone else.
    VqIntegralImagePtr image =
        integralImage && integralImage->refCount() == 1 ? integralImage : VqIntegralImage::create();
    integralImage = image;
    image->build(view, true);
    samplingFn->setImageSize(IntPoint(viewWidth(view), viewHeight(view)));
}

void CImageSearch::releaseImage()
{
    // The contexts of the planned jobs hold the integral image too; resetting the member alone
    // would keep the tables in memory.
    mPlan.clear();
    integralImage.reset();
}

// Fills in what all jobs of a search have in common. The step of 0 and the id of -1 are replaced
// by planScale in each job.
CImageSearch::SearchContext CImageSearch::makeContext(const HitFunction& hitFunction) const
{
    SearchContext context;
    context.hitFunction = hitFunction;
    context.integralImage = integralImage;
    context.step = IntPoint(0, 0);
    context.detectorId = static_cast<DetectorAPI::DetectorID>(-1);
    return context;
}

// Compiles ahead, in parallel, what planScale would otherwise compile one by one. It is an
// optimization: an entry that is skipped or fails here still looks stale to planScale.
void CImageSearch::compileScales()
{
    // The entries of every scale at which a classifier's window fits and
    // whose data is not compiled for this image width yet.
    const int32_t stride = integralImage->stride();
    const CScaleDomain& domain = *samplingFn->domain;
    std::vector<CompileBody::Entry> entries;
    for (size_t i = 0; i < classifiers.size(); ++i) {
        const VqIntegralClassifier& classifier = *classifiers[i];
        for (int32_t k = 0; k < static_cast<int32_t>(domain.scales.size()); ++k) {
            const IntPoint win = CScale(domain, k).scaleCeil(classifier.winSize);
            if (samplingFn->imageSize.x < win.x || samplingFn->imageSize.y < win.y)
                continue;
            // Slots are created on this thread before the reduce starts, so the tasks do not touch
            // the lists.
            CompiledClassifierData& data = *compiledAt(i, k);
            if (data.stride != stride || data.scaleIndex != k || data.classifierIndex != static_cast<int32_t>(i))
                entries.push_back(CompileBody::Entry{&classifier, k, static_cast<int32_t>(i), &data});
        }
    }
    if (entries.size() < 2)
        return;   // the scan compiles it
    CompileBody body(entries, stride);
    MORVThreading::Range range;
    range.begin = 0;
    range.end = static_cast<int32_t>(entries.size());
    range.grain = 1;
    MORVThreading::ParallelReduce(range, body, MORVThreading::SimpleSegmenter());
}

// Plans the scales from the last index down to 0, then runs the plan. If planning fails midway,
// the exception is held back so that the jobs planned up to then still run and deliver their hits.
// Whatever is thrown, the null checks included, ends in the handler at the bottom.
void CImageSearch::searchCurrentImage(const HitFunction& hitFunction)
{
    try {
        if (!integralImage)
            throw "Dereferencing NULL";
        SearchContext context = makeContext(hitFunction);
        const CScaleDomainPtr& domain = samplingFn->domain;
        if (!domain)
            throw "Dereferencing NULL";
        try {
            compileScales();
        } catch (...) {
            // Nothing compiled ahead: the scan compiles each scale itself.
        }
        mPlan.clear();
        std::exception_ptr failure;
        try {
            const int32_t n = static_cast<int32_t>(domain->scales.size());
            for (int32_t i = n - 1; i >= 0; --i) {
                const CScale scale(*domain, i);
                const IntPoint step = samplingFn->step(scale);
                planScale(context, scale, step, IntPoint(0, 0), mPlan);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        runPlan(mPlan, hitFunction, failure);
    } catch (...) {
        ExceptionUtils::handleException(-1, "CImageSearch::searchCurrentImage", true);
    }
}

// The same for a single scale and a chosen origin, except that exceptions go on to the caller.
void CImageSearch::searchScale(SearchContext& context, const CScale& scale, const IntPoint& step,
                               const IntPoint& origin)
{
    mPlan.clear();
    std::exception_ptr failure;
    try {
        planScale(context, scale, step, origin, mPlan);
    } catch (...) {
        failure = std::current_exception();
    }
    runPlan(mPlan, context.hitFunction, failure);
}

// Appends at most one job per classifier for this scale. An exception leaves the jobs added before
// it in the plan.
void CImageSearch::planScale(const SearchContext& base, const CScale& scale, const IntPoint& step,
                             const IntPoint& origin, ScanPlan& plan)
{
    if (!samplingFn || !base.integralImage)
        throw "Dereferencing NULL";
    const int32_t stride = base.integralImage->stride();

    for (size_t i = 0; i < classifiers.size(); ++i) {
        const VqIntegralClassifier& classifier = *classifiers[i];
        const IntPoint win = scale.scaleCeil(classifier.winSize);
        // The largest position at which the window still fits: an image 100 wide and a window 20
        // wide give 80. A value of 0 leaves one position.
        const IntPoint extent = minus(samplingFn->imageSize, win);
        if (extent.x < 0 || extent.y < 0)
            return;   // nor any later classifier at this scale

        // A step of 3 with an adjustment of 0.5 gives 1.5, rounded to 2; a step of 1 with 0.4
        // rounds to 0 and is raised to 1.
        const IntPoint adjusted(
            atLeastOne(roundHalfAway(step.x * classifier.samplingStepAdjustment.x)),
            atLeastOne(roundHalfAway(step.y * classifier.samplingStepAdjustment.y)));

        ScanPlan::Job job;
        job.context = base;
        job.context.acceptCap = classifier.acceptT;
        job.context.scale = scale;
        job.context.step = adjusted;
        job.context.detectorId = static_cast<DetectorAPI::DetectorID>(i);
        // The job shares ownership of the data, which therefore lives as long as the plan holds
        // the job.
        compiled[i] = compiledAt(i, scale.index);
        job.context.compiled = compiled[i];

        CompiledClassifierData& data = *compiled[i];
        const int32_t classifierIndex = static_cast<int32_t>(i);
        if (data.stride != stride || data.scaleIndex != scale.index || data.classifierIndex != classifierIndex) {
            try {
                classifier.compileForImage(scale.index, stride, classifierIndex, data);
            } catch (...) {
                data.stride = 0;   // half-built: compiled again (and refused again) next time
                throw;
            }
        }

        // This test must precede the division, which truncates towards zero: an extent one below
        // the origin would give -1 / 4 + 1 = 1 column instead of none.
        if (origin.x > extent.x || origin.y > extent.y)
            continue;   // no window position; nothing to deliver
        job.classifier = &classifier;
        job.origin = origin;
        // An extent of 82 from origin 0 in steps of 4 gives 82 / 4 + 1 = 21 columns, the last one
        // at 80.
        job.cols = (extent.x - origin.x) / adjusted.x + 1;
        job.rows = (extent.y - origin.y) / adjusted.y + 1;
        plan.add(job);
    }
}

// Runs the jobs first and rethrows the planning failure afterwards. An exception from the run
// itself takes precedence, and the planning failure is then dropped.
void CImageSearch::runPlan(ScanPlan& plan, const HitFunction& hitFunction, const std::exception_ptr& failure)
{
    ScanProgress counting;
    counting.progress = &progress;
    counting.samplingFn = samplingFn.get();
    counting.interval = progressInterval;
    counting.windowCounter = windowCounter;
    try {
        plan.run(hitFunction, counting);
    } catch (...) {
        // The count is stored on this path too, so the next run continues from the windows already
        // counted.
        windowCounter = counting.windowCounter;
        throw;
    }
    windowCounter = counting.windowCounter;
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace DetectionUtils
