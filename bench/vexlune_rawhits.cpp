// vexlune-rawhits [--threads N] [--model-dir DIR] [--photo-dir DIR] [--model NAME]... [--photo FILE]...
//                 [--check DIR | --write DIR]
// Every raw hit the window search of a detector reports and every face it
// reports in the end, for the shipped models on the test photos, exactly:
// scores and confidences as hexadecimal floats. Work that must not change
// results (speed work, moves) keeps this output byte for byte, single and
// multi-threaded.
//
// Without --check or --write the report goes to standard output. --write DIR
// writes one golden file a model (DIR/NAME.txt); --check DIR compares with
// them and answers 1 on any difference. A golden file starts with the hash of
// the model file it was made with: after a model change --check says how to
// write the files again instead of listing a difference.
//
// Defaults: the three shipped models beside the module, the four test
// photos, every thread (--threads 0); --threads 1 runs single-threaded.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <boost/bind/bind.hpp>
#include <boost/gil.hpp>

#include "BenchDetector.h"
#include "BenchImage.h"
#include "MORVFoundation/public/UTF8String.h"
#include "MORVThreading/ThreadPoolManagement.h"
#include "commandline/ToolCommandLine.h"
#include "detection/detector/DetectionMgr.h"
#include "detection/detector/FaceDetectLoader.h"
#include "detection/detector/FaceDetector.h"
#include "detection/detector/external_image_stream.h"

using namespace VexluneBench;

namespace {

const char* const kRegenerate =
    "build the release tree, then run: build/release/bench/vexlune-rawhits --threads 1 --write tests/golden/data";

std::string formatLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatLine(const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// FNV-1a over the bytes of a file; false when it cannot be read.
bool hashFile(const std::string& path, uint64_t& hash)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    hash = 1469598103934665603ull;
    char c;
    while (in.get(c)) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 1099511628211ull;
    }
    return true;
}

std::string fileName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The lines of one photo through one detector: the raw hits in the order the
// search delivers them, then the reported faces.
class PhotoRun {
public:
    explicit PhotoRun(DetectionUtils::DetectionMgr& manager) : mManager(manager) {}

    std::vector<std::string> run(const RgbImage& image)
    {
        using namespace DetectionUtils;
        mLines.clear();
        auto gilView = boost::gil::interleaved_view(
            image.width, image.height, reinterpret_cast<const boost::gil::rgb8_pixel_t*>(image.pixels.data()),
            static_cast<std::ptrdiff_t>(image.width) * 3);
        const AnyImageView view{boost::gil::rgb8c_view_t(gilView)};
        DetectorAPI::FaceDetectLoader viewLoader(&view);
        ImageSourceList sources;
        sources.push_back(ImageSourceList::value_type(
            boost::bind(&DetectorAPI::FaceDetectLoader::load, viewLoader, boost::placeholders::_1,
                        boost::placeholders::_2, boost::placeholders::_3, boost::placeholders::_4,
                        boost::placeholders::_5),
            0));

        // The detector's own walk over the stream, with the search's hits
        // seen on their way to the hit groups.
        CObjectDetector& detector = *mManager.detector();
        const size_t before = mManager.results().size();
        CImageStreamPtr stream(new external_image_stream(static_cast<uint32_t>(detector.preferredImageSize.x),
                                                         static_cast<uint32_t>(detector.preferredImageSize.y),
                                                         &sources));
        detector.setStream(stream);
        stream->reset();
        detector.listSearch.imageCounter = -1;
        detector.listSearch.nextImage();
        detector.listSearch.runSearch([this, &detector](float confidence, const VqRestrictedBounds& bounds,
                                                        DetectorAPI::DetectorID id) {
            const IntRect r = bounds.rect();
            mLines.push_back(formatLine("raw %d %d %d %d %d %a", r.x0, r.y0, r.x1, r.y1, static_cast<int>(id),
                                        static_cast<double>(confidence)));
            detector.processHit(confidence, bounds, id);
        });
        detector.listSearch.endSearch();
        detector.setStream(CImageStreamPtr());
        stream.reset();

        const FaceRecordArray& results = mManager.results();
        size_t k = 0;
        for (const FaceRecord& f : results) {
            if (k++ < before)
                continue;
            mLines.push_back(formatLine("face %d %d %d %d %d %a %a", f.x, f.y, f.width, f.height,
                                        static_cast<int>(f.detectorID), f.confidence, f.angle));
        }
        return mLines;
    }

private:
    DetectionUtils::DetectionMgr& mManager;
    std::vector<std::string> mLines;
};

// A golden file: its header line and the lines of each photo.
struct Golden {
    std::string header;
    std::map<std::string, std::vector<std::string>> photos;
};

bool readGolden(const std::string& path, Golden& out)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    std::vector<std::string>* current = nullptr;
    while (std::getline(in, line)) {
        if (line.compare(0, 8, "# model ") == 0)
            out.header = line;
        else if (line.compare(0, 8, "# photo ") == 0)
            current = &out.photos[line.substr(8)];
        else if (current && !line.empty() && line[0] != '#')
            current->push_back(line);
    }
    return true;
}

const char kDescription[] =
    "Every raw hit the window search of a detector reports and every face it reports in the end,\n"
    "exactly (scores and confidences as hexadecimal floats), for the shipped models on the test\n"
    "photos; on the standard output unless --check or --write is given.\n";

} // namespace

int main(int argc, char** argv)
{
    int threads = 0;
    std::string modelDir = VEXLUNE_MODULE_DIR;
    std::string photoDir = VEXLUNE_TESTDATA_DIR;
    std::string checkDir, writeDir;
    std::vector<std::string> models, photos;
    VexluneCommandLine::ToolCommandLine app(kDescription, "vexlune-rawhits");
    app.AddNumber("--threads", threads, "1 single-threaded, 0 (default) every processor", 0, 1024);
    app.add_option("--model-dir", modelDir, "the models' folder (default: the module's)")->type_name("DIR");
    app.add_option("--photo-dir", photoDir, "the photos' folder (default: the test photos')")->type_name("DIR");
    app.AddRepeatable("--model", models, "a model's name without .bin; repeatable (default: Detector1, 2 and 3)",
                      "NAME");
    app.AddRepeatable("--photo", photos, "a photo of the photo folder; repeatable (default: the four test photos)",
                      "FILE");
    CLI::Option* check = app.add_option("--check", checkDir,
                                        "compare with the golden files DIR/NAME.txt; exit code 1 on any difference")
                             ->type_name("DIR");
    app.add_option("--write", writeDir, "write the golden files DIR/NAME.txt")->type_name("DIR")->excludes(check);
    if (const int done = app.ParseOrAnswer(argc, argv); done >= 0)
        return done;
    if (models.empty())
        models = {"Detector1", "Detector2", "Detector3"};
    if (photos.empty())
        photos = {"astronaut.png", "grace_hopper.jpg", "rocket.jpg", "solvay_1927.png"};

    std::vector<std::pair<std::string, RgbImage>> images;
    for (const std::string& p : photos) {
        RgbImage image;
        std::string error;
        if (!loadRgbImage(photoDir + "/" + p, image, error)) {
            std::fprintf(stderr, "vexlune-rawhits: %s\n", error.c_str());
            return 1;
        }
        images.emplace_back(fileName(p), std::move(image));
    }

    setThreadCount(threads);
    MORVThreading::ThreadPoolManagement::AttachToPool(0);
    int failures = 0;
    for (const std::string& name : models) {
        const std::string path = modelDir + "/" + name + ".bin";
        uint64_t hash = 0;
        boost::shared_ptr<DetectorAPI::FaceDetector> detector;
        const char16_t* wide = nullptr;
        MORV::UTF8String utf8(path.c_str());
        if (!hashFile(path, hash) || utf8.GetUTF16(wide) != 0 || !wide ||
            DetectorAPI::MakeFaceDetector(std::u16string(wide), false, &detector) != 0) {
            std::fprintf(stderr, "vexlune-rawhits: %s: the model cannot be loaded\n", path.c_str());
            return 1;
        }
        const std::string header = formatLine("# model %s.bin fnv1a64 %016llx", name.c_str(),
                                              static_cast<unsigned long long>(hash));
        std::ostringstream report;
        report << header << "\n";
        PhotoRun run(detector->manager());
        std::map<std::string, std::vector<std::string>> computed;
        for (const auto& [photo, image] : images) {
            computed[photo] = run.run(image);
            report << "# photo " << photo << "\n";
            for (const std::string& line : computed[photo])
                report << line << "\n";
        }
        detector.reset();

        if (!writeDir.empty()) {
            const std::string out = writeDir + "/" + name + ".txt";
            std::ofstream file(out);
            file << report.str();
            if (!file) {
                std::fprintf(stderr, "vexlune-rawhits: cannot write %s\n", out.c_str());
                return 1;
            }
            std::printf("wrote %s\n", out.c_str());
        } else if (!checkDir.empty()) {
            Golden golden;
            const std::string goldenPath = checkDir + "/" + name + ".txt";
            if (!readGolden(goldenPath, golden)) {
                std::printf("%s: no golden file; to write them, %s\n", goldenPath.c_str(), kRegenerate);
                ++failures;
                continue;
            }
            if (golden.header != header) {
                std::printf("%s: made with another model file (%s, now %s): the model changed; to write the "
                            "golden files again, %s\n",
                            goldenPath.c_str(), golden.header.c_str(), header.c_str(), kRegenerate);
                ++failures;
                continue;
            }
            const int failuresBefore = failures;
            for (const auto& [photo, lines] : computed) {
                auto it = golden.photos.find(photo);
                if (it == golden.photos.end()) {
                    std::printf("%s: no lines for %s\n", goldenPath.c_str(), photo.c_str());
                    ++failures;
                    continue;
                }
                const std::vector<std::string>& want = it->second;
                size_t k = 0;
                while (k < want.size() && k < lines.size() && want[k] == lines[k])
                    ++k;
                if (k == want.size() && k == lines.size())
                    continue;
                ++failures;
                std::printf("%s %s: differs at line %zu of the photo (%zu lines expected, %zu found)\n"
                            "  expected: %s\n  found:    %s\n",
                            name.c_str(), photo.c_str(), k + 1, want.size(), lines.size(),
                            k < want.size() ? want[k].c_str() : "(end)", k < lines.size() ? lines[k].c_str() : "(end)");
            }
            if (failures == failuresBefore)
                std::printf("%s: %zu photos identical\n", name.c_str(), computed.size());
        } else {
            std::fputs(report.str().c_str(), stdout);
        }
    }
    MORVThreading::ThreadPoolManagement::RemoveFromPool();
    return failures ? 1 : 0;
}
