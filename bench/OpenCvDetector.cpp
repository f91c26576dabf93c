/*
 * Runs OpenCV's cascades on a grey photo and merges their hits into one face list comparable with
 * the engine's. cascadesOf picks the files and the mirror setting that load takes, rgbMat and
 * greyViews prepare the two views, and detect searches them. load must have succeeded before
 * detect is called.
 */
#include "OpenCvDetector.h"

#include <opencv2/imgproc.hpp>

#include "FaceLabels.h"
#include "models/compiler/ModelSettings.h"

namespace VexluneBench {

std::vector<std::string> cascadesOf(const std::string& model, bool& mirrorSecond)
{
    std::string stem = fileNameOf(model);
    // Cut at the first dot, so "Detector1.bin" is looked up as "Detector1"; a name without a dot
    // stays whole.
    stem = stem.substr(0, stem.find('.'));
    mirrorSecond = false;
    const std::vector<VexluneModels::DetectorSettings> shipped = VexluneModels::shippedDetectors();
    const std::string dir = std::string(VEXLUNE_HAARCASCADE_DIR) + "/";
    for (const VexluneModels::DetectorSettings& d : shipped) {
        if (d.name != stem)
            continue;
        if (!d.hasSecond)
            return {dir + d.main.cascadeFile};
        mirrorSecond = true;
        return {dir + d.main.cascadeFile, dir + d.second.cascadeFile};
    }
    return {dir + shipped.front().main.cascadeFile};
}

cv::Mat rgbMat(const RgbImage& image)
{
    // The matrix borrows the pixels, so the image must outlive it and nobody may write through it.
    // Rows must be packed, width * 3 bytes each.
    return cv::Mat(image.height, image.width, CV_8UC3, const_cast<uint8_t*>(image.pixels.data()));
}

void greyViews(const cv::Mat& rgb, cv::Mat& grey, cv::Mat& mirroredGrey)
{
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    cv::flip(grey, mirroredGrey, 1);
}

bool OpenCvDetector::load(const std::vector<std::string>& cascades, bool mirrorSecond, std::string& error)
{
    classifiers_.assign(cascades.size(), cv::CascadeClassifier());
    mirrorSecond_ = mirrorSecond;
    names_.clear();
    for (size_t i = 0; i < cascades.size(); ++i) {
        if (!classifiers_[i].load(cascades[i])) {
            error = "OpenCV cannot load " + cascades[i];
            return false;
        }
        names_ += (i ? (mirrorSecond ? " + (mirrored) " : " + ") : "") + fileNameOf(cascades[i]);
    }
    return true;
}

std::vector<DetectedFace> OpenCvDetector::detect(const cv::Mat& grey, const cv::Mat& mirroredGrey)
{
    std::vector<DetectedFace> faces;
    // Compares with all faces kept so far, those of the same cascade included, so the earlier hit
    // wins and the order of the searches matters.
    auto keep = [&faces](const cv::Rect& r, int id) {
        const DetectedFace face{r.x, r.y, r.width, r.height, 0.0, id};
        const FaceBox box = boxesOf({face}).front();
        for (const FaceBox& kept : boxesOf(faces))
            if (intersectionOverUnion(kept, box) >= 0.3)
                return;
        faces.push_back(face);
    };
    for (size_t i = 0; i < classifiers_.size(); ++i) {
        std::vector<cv::Rect> found;
        classifiers_[i].detectMultiScale(grey, found, 1.1, 3);
        for (const cv::Rect& r : found)
            keep(r, i == 0 ? 0 : 1);
        if (i > 0 && mirrorSecond_) {
            classifiers_[i].detectMultiScale(mirroredGrey, found, 1.1, 3);
            // Maps the mirrored box back: in a photo 100 wide, a hit at x 10 with width 20 lies at
            // 100 - 10 - 20 = 70.
            for (const cv::Rect& r : found)
                keep(cv::Rect(mirroredGrey.cols - r.x - r.width, r.y, r.width, r.height), 2);
        }
    }
    return faces;
}

} // namespace VexluneBench
