// OpenCV's boosted Haar cascade as its XML file stores it (the
// "opencv-cascade-classifier" format of the haarcascades folder): window size,
// stages with thresholds, weak classifiers as node lists with leaf values, and
// the rectangle features they index.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace VexluneModels {

struct HaarRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    double weight = 0.0;
};

struct HaarFeature {
    std::vector<HaarRect> rects;
    bool tilted = false;
};

// One node: the feature's normalised value below threshold goes left, else
// right; a child <= 0 is the leaf -child, a child > 0 another node.
struct CascadeNode {
    int left = 0;
    int right = 0;
    int featureIndex = 0;
    double threshold = 0.0;
};

struct CascadeWeakClassifier {
    std::vector<CascadeNode> nodes;
    std::vector<double> leaves;

    bool isStump() const { return nodes.size() == 1 && leaves.size() == 2; }
};

struct CascadeStage {
    double threshold = 0.0;
    std::vector<CascadeWeakClassifier> weak;
};

struct OpenCvCascade {
    int width = 0;
    int height = 0;
    std::vector<CascadeStage> stages;
    std::vector<HaarFeature> features;

    size_t weakCount() const;
};

// Reads a cascade file; every structural fault (missing element, bad number,
// an index out of range, a size out of bounds) throws ModelCompileError with
// the file name in its text.
OpenCvCascade readOpenCvCascade(const std::string& path);
OpenCvCascade parseOpenCvCascade(std::istream& in, const std::string& name);

} // namespace VexluneModels
