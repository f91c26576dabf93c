/*
 * Reads an OpenCV cascade XML file into plain structures and refuses whatever does not fit, so
 * that later code can use the indices without checking them again. The file is size-checked and
 * parsed into a property tree, which Reader then walks from the window size to the features and on
 * to the stages. That order matters: rectangles are checked against the window, and weak
 * classifiers against the number of features. Every refusal is a ModelCompileError that starts
 * with the source's name.
 */
#include "models/compiler/OpenCvCascade.h"

#include <charconv>
#include <cmath>
#include <fstream>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "models/compiler/ModelCompileError.h"

namespace VexluneModels {

namespace {

using boost::property_tree::ptree;

// Cascade windows of OpenCV are a few dozen pixels; anything far beyond is a
// broken file, and corner coordinates must stay small numbers.
constexpr int kMaxWindowSide = 1024;
constexpr size_t kMaxRectsPerFeature = 3;
constexpr std::streamoff kMaxCascadeFileBytes = 64 << 20;

// Holds nothing but the name used in error texts; the results go into the OpenCvCascade that read
// builds. The where arguments carry the place in the file down to fail.
class Reader {
public:
    explicit Reader(const std::string& name) : name_(name) {}

    [[noreturn]] void fail(const std::string& what) const
    {
        throw ModelCompileError(name_ + ": " + what);
    }

    // Looks at direct children only. The returned reference points into the parsed tree and is
    // valid only as long as that tree.
    const ptree& child(const ptree& parent, const char* key, const std::string& where) const
    {
        auto it = parent.find(key);
        if (it == parent.not_found())
            fail(where + ": missing element <" + key + ">");
        return it->second;
    }

    // Splits at blanks, tabs and line ends. Empty or blank text gives an empty list and no error,
    // so callers check the count themselves.
    std::vector<double> numbers(const std::string& text, const std::string& where) const
    {
        std::vector<double> out;
        const char* p = text.data();
        const char* end = p + text.size();
        for (;;) {
            while (p != end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
                ++p;
            if (p == end)
                return out;
            const char* token = p;
            while (p != end && !(*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
                ++p;
            double v = 0.0;
            // from_chars ignores the locale, so the decimal sign is a point whatever the system's
            // settings.
            auto r = std::from_chars(token, p, v);
            // Covers both ways of leaving the range: "1e999" is reported by from_chars, while
            // "inf" parses without error and is caught by isfinite.
            if (r.ec == std::errc::result_out_of_range || (r.ec == std::errc() && !std::isfinite(v)))
                fail(where + ": number out of range");
            // The whole token must be used up: "12px" parses as 12 but stops before the p, and is
            // refused.
            if (r.ec != std::errc() || r.ptr != p)
                fail(where + ": not a number in \"" + text + "\"");
            out.push_back(v);
        }
    }

    double number(const ptree& node, const std::string& where) const
    {
        std::vector<double> v = numbers(node.data(), where);
        if (v.size() != 1)
            fail(where + ": expected one number");
        return v[0];
    }

    int integer(double v, const std::string& where) const
    {
        // The range is tested before the cast, since converting a double that does not fit an int
        // is undefined. The negated form refuses NaN too. 20.0 passes as 20, 2.5 is refused.
        if (!(v >= -2147483648.0 && v <= 2147483647.0) || std::floor(v) != v)
            fail(where + ": expected an integer");
        return static_cast<int>(v);
    }

    // The list items of an OpenCV sequence are the children named "_".
    static std::vector<const ptree*> items(const ptree& list)
    {
        // Children with other names, such as the parser's entries for comments and attributes, are
        // skipped. The pointers refer into the list, which must outlive them.
        std::vector<const ptree*> out;
        for (const auto& kv : list)
            if (kv.first == "_")
                out.push_back(&kv.second);
        return out;
    }

    OpenCvCascade read(const ptree& root) const
    {
        const ptree& storage = child(root, "opencv_storage", "file");
        // Looked up directly rather than through child, so that another kind of OpenCV file gets a
        // message about its format.
        auto c = storage.find("cascade");
        if (c == storage.not_found())
            fail("not a cascade of the \"opencv-cascade-classifier\" format");
        const ptree& cascade = c->second;
        std::string stageType = child(cascade, "stageType", "cascade").data();
        std::string featureType = child(cascade, "featureType", "cascade").data();
        if (trimmed(stageType) != "BOOST")
            fail("stage type \"" + trimmed(stageType) + "\" is not BOOST");
        if (trimmed(featureType) != "HAAR")
            fail("feature type \"" + trimmed(featureType) + "\" is not HAAR");

        OpenCvCascade out;
        out.width = integer(number(child(cascade, "width", "cascade"), "width"), "width");
        out.height = integer(number(child(cascade, "height", "cascade"), "height"), "height");
        // The minimum of 3 keeps (W - 2)(H - 2), the window area in engineThreshold, above 0; a 20
        // x 20 window gives 324.
        if (out.width < 3 || out.height < 3 || out.width > kMaxWindowSide || out.height > kMaxWindowSide)
            fail("window size " + std::to_string(out.width) + " x " + std::to_string(out.height) +
                 " out of range");

        // Needs out.width and out.height, set above; readStages in turn needs the complete feature
        // list.
        readFeatures(child(cascade, "features", "cascade"), out);
        readStages(child(cascade, "stages", "cascade"), out);
        if (out.stages.empty())
            fail("no stages");
        return out;
    }

private:
    static std::string trimmed(const std::string& s)
    {
        size_t b = s.find_first_not_of(" \t\r\n");
        if (b == std::string::npos)
            return std::string();
        size_t e = s.find_last_not_of(" \t\r\n");
        return s.substr(b, e - b + 1);
    }

    void readFeatures(const ptree& list, OpenCvCascade& out) const
    {
        for (const ptree* f : items(list)) {
            // The count of features stored so far is the zero-based index of the current one, the
            // same number that weak classifiers refer to.
            std::string where = "feature " + std::to_string(out.features.size());
            HaarFeature feature;
            // The element is optional; without it the feature keeps the default of HaarFeature.
            auto t = f->find("tilted");
            if (t != f->not_found())
                feature.tilted = integer(number(t->second, where + " tilted"), where) != 0;
            for (const ptree* r : items(child(*f, "rects", where))) {
                std::vector<double> v = numbers(r->data(), where + " rect");
                if (v.size() != 5)
                    fail(where + ": a rectangle needs x y width height weight");
                // The bounds check below compares the width with out.width - x instead of adding x
                // and width, which could overflow for huge values. In a window 20 wide, x = 14
                // allows a width of 6 but not 7.
                HaarRect rect;
                rect.x = integer(v[0], where);
                rect.y = integer(v[1], where);
                rect.width = integer(v[2], where);
                rect.height = integer(v[3], where);
                rect.weight = v[4];
                // Tilted rectangles extend differently; they are refused when
                // matched, so only upright ones are checked against the window.
                if (!feature.tilted &&
                    (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 ||
                     rect.width > out.width - rect.x || rect.height > out.height - rect.y))
                    fail(where + ": rectangle outside the window");
                feature.rects.push_back(rect);
            }
            if (feature.rects.empty() || feature.rects.size() > kMaxRectsPerFeature)
                fail(where + ": " + std::to_string(feature.rects.size()) + " rectangles");
            out.features.push_back(std::move(feature));
        }
        if (out.features.empty())
            fail("no features");
    }

    void readStages(const ptree& list, OpenCvCascade& out) const
    {
        for (const ptree* s : items(list)) {
            std::string where = "stage " + std::to_string(out.stages.size());
            CascadeStage stage;
            stage.threshold = number(child(*s, "stageThreshold", where), where + " threshold");
            for (const ptree* w : items(child(*s, "weakClassifiers", where))) {
                std::string wwhere = where + " weak classifier " + std::to_string(stage.weak.size());
                // The feature count is final here, so an index is checked once and stays valid.
                stage.weak.push_back(readWeak(*w, wwhere, out.features.size()));
            }
            if (stage.weak.empty())
                fail(where + ": no weak classifiers");
            out.stages.push_back(std::move(stage));
        }
    }

    CascadeWeakClassifier readWeak(const ptree& w, const std::string& where, size_t featureCount) const
    {
        CascadeWeakClassifier weak;
        // Four numbers per node: "0 -1 3 0.004" is left child 0, right child -1, feature 3 and
        // threshold 0.004. All are read as doubles, and the first three must turn out to be
        // integers.
        std::vector<double> nodes = numbers(child(w, "internalNodes", where).data(), where);
        weak.leaves = numbers(child(w, "leafValues", where).data(), where);
        if (nodes.empty() || nodes.size() % 4 != 0)
            fail(where + ": internal nodes are not groups of left right feature threshold");
        for (size_t i = 0; i < nodes.size(); i += 4) {
            CascadeNode n;
            n.left = integer(nodes[i], where);
            n.right = integer(nodes[i + 1], where);
            n.featureIndex = integer(nodes[i + 2], where);
            n.threshold = nodes[i + 3];
            if (n.featureIndex < 0 || static_cast<size_t>(n.featureIndex) >= featureCount)
                fail(where + ": feature index " + std::to_string(n.featureIndex) + " out of range");
            weak.nodes.push_back(n);
        }
        // A second pass, because a child may name a node that comes later in the list, so the node
        // count must be final.
        for (const CascadeNode& n : weak.nodes) {
            for (int c : {n.left, n.right}) {
                // A positive child is a node index; zero or a negative one is the leaf at -c. Node
                // 0, the root, can therefore never be a child. A stump with children 0 and -1
                // needs two leaves. Widening to long long before negating keeps the lowest int
                // from overflowing.
                bool ok = c > 0 ? static_cast<size_t>(c) < weak.nodes.size()
                                : static_cast<size_t>(-static_cast<long long>(c)) < weak.leaves.size();
                if (!ok)
                    fail(where + ": child " + std::to_string(c) + " out of range");
            }
        }
        return weak;
    }

    std::string name_;
};

} // namespace

size_t OpenCvCascade::weakCount() const
{
    size_t n = 0;
    for (const CascadeStage& s : stages)
        n += s.weak.size();
    return n;
}

OpenCvCascade parseOpenCvCascade(std::istream& in, const std::string& name)
{
    Reader reader(name);
    ptree root;
    try {
        boost::property_tree::read_xml(in, root, boost::property_tree::xml_parser::trim_whitespace);
    } catch (const boost::property_tree::xml_parser_error& e) {
        // fail does not return, so the tree is only walked after a complete parse.
        reader.fail(std::string("XML error: ") + e.what());
    }
    return reader.read(root);
}

OpenCvCascade readOpenCvCascade(const std::string& path)
{
    // Opened at the end so that tellg gives the size before anything is parsed.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        throw ModelCompileError(path + ": cannot open the file");
    // OpenCV's largest cascades are a few megabytes.
    const std::streamoff size = in.tellg();
    // tellg gives -1 when it fails, which the first test catches. The limit is applied before the
    // parser builds its tree in memory.
    if (size < 0 || size > kMaxCascadeFileBytes)
        throw ModelCompileError(path + ": not a cascade file of at most 64 MiB");
    // Back to the start, or the parser would find no text.
    in.seekg(0);
    return parseOpenCvCascade(in, path);
}

} // namespace VexluneModels
