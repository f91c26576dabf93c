/*
 * Lets the tools run the module's face detector over photos and print what it finds. A
 * BenchDetector becomes a user of the thread pool on its first load and stays one until it is
 * destroyed; detect answers false until a load has succeeded. printFacesOfPhotos knows nothing of
 * that class: it decodes each photo, passes it to whatever finder it is given, and adds up the
 * times the finder reports.
 */
#include "BenchDetector.h"

#include <chrono>

#include <boost/gil.hpp>

#include "MORVFoundation/public/UTF8String.h"
#include "MORVThreading/ThreadPoolManagement.h"
#include "detection/detector/FaceDetector.h"
#include "detection/detector/FaceRecordArray.h"
#include "detection/image/ImageView.h"

namespace VexluneBench {

std::vector<FaceBox> boxesOf(const std::vector<DetectedFace>& faces)
{
    std::vector<FaceBox> boxes;
    for (const DetectedFace& f : faces)
        boxes.push_back(FaceBox{double(f.x), double(f.y), double(f.width), double(f.height), f.confidence});
    return boxes;
}

void printDetectLines(std::FILE* out, const std::string& path, const std::vector<DetectedFace>& faces)
{
    // The bare path comes first even when there are no faces, so a photo searched in vain still
    // appears in the output and readDetections can enter it with an empty list.
    std::fprintf(out, "%s\n", path.c_str());
    for (const DetectedFace& f : faces)
        std::fprintf(out, "%s %d %d %d %d %.6f %d\n", path.c_str(), f.x, f.y, f.width, f.height, f.confidence,
                     f.detectorId);
}

int printFacesOfPhotos(const char* tool, const std::vector<std::string>& paths, const FaceFinder& find)
{
    double seconds = 0.0;
    int failures = 0;
    for (const std::string& path : paths) {
        RgbImage image;
        std::vector<DetectedFace> faces;
        std::string error;
        double s = 0.0;
        if (!loadRgbImage(path, image, error)) {
            std::fprintf(stderr, "%s: %s\n", tool, error.c_str());
        } else if (!find(image, faces, s, error)) {
            std::fprintf(stderr, "%s: %s: %s\n", tool, path.c_str(), error.c_str());
        } else {
            seconds += s;
            printDetectLines(stdout, path, faces);
            continue;
        }
        // Only the two failing branches get here, as a searched photo continues above. With three
        // photos of which one cannot be decoded, the total covers the other two and the exit code
        // is 1.
        ++failures;
    }
    std::printf("# seconds %.6f\n", seconds);
    return failures ? 1 : 0;
}

void setThreadCount(int threads)
{
    // With 0 the pool takes VEXLUNE_THREADS when that is a number from 1 to 4096, and the CPU
    // count otherwise.
    MORVThreading::ThreadPoolManagement::SetThreadCount(threads);
}

struct BenchDetector::Impl {
    boost::shared_ptr<DetectorAPI::FaceDetector> detector;
    // Whether this object holds one count on the pool, so that repeated loads attach once and the
    // destructor gives back exactly that one.
    bool attached = false;
};

BenchDetector::BenchDetector() : impl_(new Impl) {}

BenchDetector::~BenchDetector()
{
    // The detector must go while the pool still counts this user; left to the member's own
    // destruction, it would outlive RemoveFromPool.
    impl_->detector.reset();
    if (impl_->attached)
        MORVThreading::ThreadPoolManagement::RemoveFromPool();
}

bool BenchDetector::load(const std::string& modelPath, std::string& error)
{
    const char16_t* wide = nullptr;
    MORV::UTF8String path(modelPath.c_str());
    if (path.GetUTF16(wide) != 0 || !wide) {
        error = modelPath + ": not a UTF-8 path";
        return false;
    }
    // The module attaches to the pool while it is loaded; the tools do the
    // same for as long as they run a detector.
    if (!impl_->attached) {
        MORVThreading::ThreadPoolManagement::AttachToPool(0);
        impl_->attached = true;
    }
    // On failure the pool stays attached, which a later load reuses and the destructor undoes.
    if (DetectorAPI::MakeFaceDetector(std::u16string(wide), true, &impl_->detector) != 0) {
        error = modelPath + ": the detector model cannot be loaded";
        return false;
    }
    return true;
}

bool BenchDetector::detect(const RgbImage& image, std::vector<DetectedFace>& faces, double& seconds, std::string& error)
{
    faces.clear();
    seconds = 0.0;
    if (!impl_->detector) {
        error = "no detector";
        return false;
    }
    // The view points into image.pixels without copying. Rows are packed, so the step is width * 3
    // bytes: 1920 for a photo 640 wide.
    auto view = boost::gil::interleaved_view(image.width, image.height,
                                             reinterpret_cast<const boost::gil::rgb8_pixel_t*>(image.pixels.data()),
                                             static_cast<std::ptrdiff_t>(image.width) * 3);
    const DetectionUtils::AnyImageView any{boost::gil::rgb8c_view_t(view)};
    FaceRecordArray out;
    auto t0 = std::chrono::steady_clock::now();
    int32_t rc = impl_->detector->detect(&any, &out);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (rc != 0) {
        // The records are released by hand on both ways out, here and after the copy into faces
        // below.
        out.destroy();
        error = "detect answered " + std::to_string(rc);
        return false;
    }
    for (const FaceRecord& r : out)
        faces.push_back(DetectedFace{r.x, r.y, r.width, r.height, r.confidence, r.detectorID, r.angle});
    out.destroy();
    return true;
}

} // namespace VexluneBench
