/*
 * Collects training samples by running detection one angle at a time and putting a recording
 * filter where the real one would sit. For each hit, the thumbnail is cut from the loader's
 * picture and passed through the recorder, whose pixels and descriptor move into the sample, while
 * the box comes from the hit mapped back to the photo. Samples are appended to the caller's list.
 * The loader's picture and matrix are read only after its search has succeeded.
 */
#include "models/filter/ThumbnailCollector.h"

#include <cmath>
#include <ctime>

#include "MORVPlugin/Vexlune/source/FaceFilterHog.h"
#include "MORVPlugin/Vexlune/source/ImageLoader.h"
#include "MORVPlugin/Vexlune/source/ScopedFaceRecords.h"
#include "MORVPlugin/Vexlune/source/SingleImageOptions.h"
#include "MORVPlugin/Vexlune/source/VexluneUtils.h"

namespace VexluneFilter {

namespace {

// A filter that keeps the view it is handed and lets every face pass.
class ViewRecorder : public MORV::IFaceFilter<> {
public:
    // Each call overwrites the recorded view, so the caller must take it before the next call, and
    // one recorder cannot serve two threads.
    bool Apply(const boost::gil::rgb8c_view_t& view, double confidence, double& score) const override
    {
        mPixels.clear();
        // Channels are interleaved row by row: in a view 10 wide, the pixel at x = 2, y = 1 starts
        // at 3 * (1 * 10 + 2) = 36.
        for (std::ptrdiff_t y = 0; y < view.height(); ++y) {
            boost::gil::rgb8c_view_t::x_iterator row = view.row_begin(y);
            for (std::ptrdiff_t x = 0; x < view.width(); ++x)
                for (int c = 0; c < 3; ++c)
                    mPixels.push_back(row[x][c]);
        }
        mDescriptor = MORV::FaceFilterHOG::ComputeDescriptor(view);
        score = confidence;
        return true;
    }
    MORV::FilterWindowSize GetWindowSize() const override
    {
        // This size drives the thumbnail cutting, so it has to be the window the descriptor is
        // computed for.
        return MORV::FilterWindowSize(MORV::FaceFilterHOG::kWindowWidth, MORV::FaceFilterHOG::kWindowHeight);
    }
    MORV::MorvError Load(const MORV::UTF8String&) override { return MORV::kMorvSuccess; }

    // Mutable because Apply is const in the filter interface, yet has to leave its result here.
    mutable std::vector<uint8_t> mPixels;
    mutable std::vector<float> mDescriptor;
};

// Counts the calling thread's CPU time only; waiting and the work of other threads are left out.
double threadSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

} // namespace

std::vector<float> rotationAngles(double stepDegrees, int32_t count)
{
    std::vector<float> angles;
    // The step's sign is dropped, so -7.5 and 7.5 degrees both give 0.1309 radians and the same
    // list.
    for (double a : MORV::RotationAngles(0.0, std::fabs(stepDegrees) * 0.017453292519943295, count))
        angles.push_back(static_cast<float>(a));
    return angles;
}

bool makeDetector(const std::string& modelPath, bool reuseLoadedModel,
                  boost::shared_ptr<DetectorAPI::FaceDetector>& out, std::string& error)
{
    const MORV::UTF8String path(modelPath.c_str());
    const char16_t* wide = nullptr;
    if (path.GetUTF16(wide) != 0 || wide == nullptr) {
        error = modelPath + ": not a UTF-8 path";
        return false;
    }
    if (DetectorAPI::MakeFaceDetector(std::u16string(wide), reuseLoadedModel, &out) != 0) {
        error = modelPath + ": the model cannot be loaded";
        return false;
    }
    return true;
}

bool detectAtAngle(DetectorAPI::FaceDetectorBase& detector, MORV::ImageLoader& loader, float angle, int32_t id,
                   FaceRecordArray& found, std::string& error)
{
    const int32_t status = detector.detect(id, loader.LoaderFunction(angle), &found);
    // The loader runs as a callback of the search and keeps an error of its own, so both must be
    // zero.
    if (status != 0 || loader.GetError() != 0) {
        error = "detection failed (" + std::to_string(status) + ", loader " + std::to_string(loader.GetError()) + ")";
        return false;
    }
    return true;
}

bool collectSamples(DetectorAPI::FaceDetectorBase& detector, const MORV::ImageBGRA32& photo,
                    const std::vector<float>& angles, std::vector<FilterSample>& out, std::string& error,
                    FilterCost* cost)
{
    // One id serves every angle, because each angle is mapped alone with its own one-entry matrix
    // table.
    const int32_t id = 0;
    ViewRecorder recorder;
    const MORV::FilterWindowSize window = recorder.GetWindowSize();
    for (float angle : angles) {
        MORV::ImageLoader loader(&photo, false, false, 0, 0, true);
        MORV::ScopedFaceRecords found;
        if (!detectAtAngle(detector, loader, angle, id, found.records, error))
            return false;
        if (found.records.empty())
            continue;
        // A separate timed run whose scores are thrown away; the samples below do not depend on
        // it. The clock starts after detection, and the sums grow over angles and calls, so the
        // caller resets them.
        if (cost != nullptr && cost->filter != nullptr) {
            const double t0 = threadSeconds();
            std::vector<std::shared_ptr<MORV::ImageBGRA32>> cut;
            VexluneUtils::MakeFaceThumbnails(loader.GetImage(), found.records, window.x, window.y, cut);
            for (std::size_t k = 0; k < cut.size(); ++k) {
                double score = 0.0;
                VexluneUtils::ApplyFaceFilter(*cut[k], *cost->filter, found.records[k].confidence, &score);
            }
            cost->seconds += threadSeconds() - t0;
            cost->thumbnails += static_cast<int32_t>(cut.size());
        }
        std::vector<std::shared_ptr<MORV::ImageBGRA32>> thumbnails;
        VexluneUtils::MakeFaceThumbnails(loader.GetImage(), found.records, window.x, window.y, thumbnails);

        VexluneUtils::MatrixTable matrices;
        matrices[id] = loader.GetMatrix();
        MORV::ScopedFaceRecords mapped;
        // The upright angle passes its id as the one to keep, a rotated one passes -1.
        VexluneUtils::MapFacesToInputImage(found.records, matrices, std::fabs(angle) < 1e-6 ? id : -1,
                                           mapped.records);
        // Hits, mapped boxes and thumbnails are joined by index, so a missing entry would pair
        // pixels with the wrong box. Samples of earlier angles remain in out on failure.
        if (mapped.records.size() != found.records.size() || thumbnails.size() != found.records.size()) {
            error = "a hit could not be mapped back";
            return false;
        }
        for (std::size_t k = 0; k < found.records.size(); ++k) {
            // Going through ApplyFaceFilter gives the recorder the view a real filter would get;
            // its score is not needed.
            VexluneUtils::ApplyFaceFilter(*thumbnails[k], recorder, found.records[k].confidence, nullptr);
            FilterSample s;
            // Swapping moves the buffers without a copy and leaves the recorder empty for the next
            // hit.
            s.view.swap(recorder.mPixels);
            s.descriptor.swap(recorder.mDescriptor);
            s.confidence = found.records[k].confidence;
            // Only the box is in photo coordinates. The photo index, overlap and face fields keep
            // their defaults for the caller to fill.
            const FaceRecord& m = mapped.records[k];
            s.box.x = m.x;
            s.box.y = m.y;
            s.box.width = m.width;
            s.box.height = m.height;
            s.angle = angle;
            out.push_back(std::move(s));
        }
    }
    return true;
}

} // namespace VexluneFilter
