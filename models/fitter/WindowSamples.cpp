/*
 * Turns labelled photos into the fired-stump records the fit learns from. readFitPhotos flattens
 * the label files into one list of photos, and collectWindowSamples shares that list out among a
 * pool of threads. For each photo photoSamples builds the views, runs the scan on each and sorts
 * the passing windows by their overlap with the faces. Face numbers are laid out before the
 * threads start, so they do not depend on which thread takes a photo. Load errors are kept per
 * photo and thrown only once the threads have joined.
 */
#include "models/fitter/WindowSamples.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include <boost/gil.hpp>

#include "BenchImage.h"
#include "detection/image/ImageView.h"
#include "detection/image/VqIntegralImage.h"
#include "models/compiler/ModelCompileError.h"

namespace VexluneModels {

namespace {

double iou(const VexluneBench::FaceBox& a, double x, double y, double w, double h)
{
    VexluneBench::FaceBox b;
    b.x = x;
    b.y = y;
    b.width = w;
    b.height = h;
    return VexluneBench::intersectionOverUnion(a, b);
}

// One pixel with unequal channels makes it a colour photo; a buffer without a whole pixel counts
// as grey. Swapping red and blue in a grey photo would give the same picture again, so
// photoSamples skips that view.
bool isGrey(const VexluneBench::RgbImage& im)
{
    for (size_t i = 0; i + 2 < im.pixels.size(); i += 3)
        if (im.pixels[i] != im.pixels[i + 1] || im.pixels[i] != im.pixels[i + 2])
            return false;
    return true;
}

// Exchanges whole pixels from both ends of a row towards its middle, keeping the channel order
// inside each: in a row 5 wide, 0 and 4, then 1 and 3 change places and 2 stays. Rows are taken as
// packed, 3 bytes a pixel without padding.
void mirror(VexluneBench::RgbImage& im)
{
    for (int y = 0; y < im.height; ++y) {
        uint8_t* row = im.pixels.data() + static_cast<size_t>(y) * im.width * 3;
        for (int a = 0, b = im.width - 1; a < b; ++a, --b)
            for (int c = 0; c < 3; ++c)
                std::swap(row[3 * a + c], row[3 * b + c]);
    }
}

// The samples of one photo in its views; firstFace: the number of its first
// labelled face's first view.
std::vector<WindowSample> photoSamples(const LabelledFitPhoto& ph, const VexluneBench::RgbImage& rgb,
                                       const WindowScan& scan, int firstFace, int& positives, int& negatives)
{
    std::vector<WindowSample> out;
    const bool grey = isGrey(rgb);
    int variant = 0;
    for (int m = 0; m < 2; ++m) {
        // A fresh copy for each pass, because the swap below changes im in place; the mirrored
        // pass has to start from the true colours again.
        VexluneBench::RgbImage im = rgb;
        if (m)
            mirror(im);
        for (int swap = 0; swap < (grey ? 1 : 2); ++swap, ++variant) {
            if (swap)
                VexluneBench::swapRedBlue(im);
            auto view = boost::gil::interleaved_view(
                im.width, im.height, reinterpret_cast<const boost::gil::rgb8_pixel_t*>(im.pixels.data()),
                static_cast<std::ptrdiff_t>(im.width) * 3);
            DetectionUtils::VqIntegralImage integral;
            integral.build(DetectionUtils::AnyImageView{boost::gil::rgb8c_view_t(view)});
            std::vector<PassingWindow> windows = passingWindows(*scan.classifier, *scan.plan, *scan.index,
                                                                *scan.sampling, integral, im.width, im.height);
            for (PassingWindow& w : windows) {
                double best = 0.0;
                int bestFace = -1;
                for (size_t f = 0; f < ph.faces.size(); ++f) {
                    // Labels are in the coordinates of the unmirrored photo, so a copy is moved:
                    // in a photo 100 wide, a face at x 10 of width 20 lies at 70 once mirrored.
                    VexluneBench::FaceBox lab = ph.faces[f];
                    if (m)
                        lab.x = im.width - lab.x - lab.width;
                    const double v = iou(lab, w.x, w.y, w.width, w.height);
                    if (v > best) {
                        best = v;
                        bestFace = static_cast<int>(f);
                    }
                }
                WindowSample s;
                if (best >= scan.positiveIou && ph.faces[bestFace].profile) {
                    continue; // a side view: no frontal window to fit on, nor background
                } else if (best >= scan.positiveIou) {
                    // Numbers are unique per face and view: with firstFace 8, face 1 in the
                    // mirrored and swapped view (variant 3) gets 8 + 4 + 3 = 15. A grey photo uses
                    // only variants 0 and 1 and leaves the other two numbers free.
                    s.face = firstFace + bestFace * 4 + variant;
                    ++positives;
                } else if (best < scan.negativeIou) {
                    ++negatives;
                } else {
                    continue;
                }
                s.fired = std::move(w.fired);
                out.push_back(std::move(s));
            }
        }
    }
    return out;
}

} // namespace

std::vector<LabelledFitPhoto> readFitPhotos(const std::vector<std::pair<std::string, std::string>>& sets)
{
    std::vector<LabelledFitPhoto> photos;
    for (const auto& set : sets) {
        std::ifstream in(set.first);
        if (!in)
            throw ModelCompileError(set.first + ": cannot open");
        VexluneBench::FaceBoxes boxes;
        std::string error;
        if (!VexluneBench::readFaceBoxes(in, boxes, error))
            throw ModelCompileError(set.first + ": " + error);
        for (const auto& kv : boxes)
            photos.push_back(LabelledFitPhoto{kv.first, set.second + "/" + kv.first, kv.second});
    }
    return photos;
}

std::vector<std::vector<WindowSample>> collectWindowSamples(const std::vector<LabelledFitPhoto>& photos,
                                                            const WindowScan& scan, int threads)
{
    std::vector<std::vector<WindowSample>> perPhoto(photos.size());
    std::vector<int> faceBase(photos.size(), 0);
    int faces = 0;
    for (size_t p = 0; p < photos.size(); ++p) {
        faceBase[p] = faces;
        faces += static_cast<int>(photos[p].faces.size()) * 4;  // up to four views a face
    }
    std::vector<std::string> errors(photos.size());
    std::atomic<size_t> next{0};
    std::mutex printLock;
    auto work = [&]() {
        // The atomic counter gives out each index once, so no two threads write the same slot of
        // perPhoto or errors and the slots need no lock.
        for (size_t p; (p = next++) < photos.size();) {
            VexluneBench::RgbImage rgb;
            if (!VexluneBench::loadRgbImage(photos[p].path, rgb, errors[p]))
                continue;
            int positives = 0, negatives = 0;
            perPhoto[p] = photoSamples(photos[p], rgb, scan, faceBase[p], positives, negatives);
            std::lock_guard<std::mutex> g(printLock);
            std::fprintf(stderr, "%s: %zu faces, %d positive and %d negative windows\n", photos[p].name.c_str(),
                         photos[p].faces.size(), positives, negatives);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < std::max(1, threads); ++t)
        pool.emplace_back(work);
    for (std::thread& t : pool)
        t.join();
    // The slots are read in photo order, so with several unreadable photos the first in the list
    // is reported, whichever thread failed first.
    for (const std::string& e : errors)
        if (!e.empty())
            throw ModelCompileError(e);
    return perPhoto;
}

} // namespace VexluneModels
