// vexlune-host: a command-line host for the module. It opens Vexlune.so with
// dlopen and runs its features on a still image (the single-image feature)
// or on a video given as a YUV4MPEG2 file or a folder of frame images (the
// per-frame faces, then the face list and the face tracks, with scene cuts
// from the host's own histogram cut detector). Results go to the standard
// output as JSON; progress and errors go to the standard error stream.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVFoundation/public/PropertyList.h"
#include "MORVFoundation/public/PropertyPointer.h"
#include "MORVFoundation/public/RationalTime.h"
#include "MORVImageEncoding/source/ImageEncoding.h"
#include "host/source/HostLog.h"
#include "host/source/HostMediaData.h"
#include "host/source/HostMediaStore.h"
#include "host/source/HostModule.h"
#include "host/source/HostParameters.h"
#include "host/source/HostPlugin.h"
#include "host/source/HostProgress.h"
#include "host/source/HostSceneCutDetector.h"
#include "host/source/HostServices.h"
#include "host/tools/Y4MReader.h"

namespace {

const char kLite[] = "zelbrin.vantrel.morv.zu.vexlune.lite";
const char kFaces[] = "zelbrin.vantrel.morv.kwo.vexlune.faces";
const char kFaceList[] = "zelbrin.vantrel.morv.pim.vexlune.facelist";
const char kGrouping[] = "zelbrin.vantrel.morv.pim.vexlune.facegrouping";
const char kSceneCuts[] = "zelbrin.vantrel.oxv.pim.scenedetection.scenecuts";
const char kHistogram[] = "zelbrin.vantrel.oxv.kwo.scenedetection.hsv_histogram";
const char kMediaInfo[] = "zelbrin.vantrel.morv.kwo.basic_media_info";
const char kBGRAFormat[] = "VideoFrame_PixelFormat_BGRA_4444_8u";

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;   // bad command line
constexpr int kExitInput = 3;   // the input cannot be read or is not supported
constexpr int kExitModule = 4;  // the module cannot be loaded or a feature failed
constexpr int kExitOutput = 5;  // the drawn copy cannot be written

struct Options {
    std::string input;
    std::string modulePath = VEXLUNE_DEFAULT_MODULE_PATH;
    std::string detector = "Detector1.bin";
    std::string draw;
    int32_t skipFrames = 0;
    double rotationStep = 0.0; // degrees; 0: no rotation search
    double fps = 25.0;         // frames per second of a folder of frames
    bool fpsGiven = false;
    bool quiet = false;
    bool verbose = false;
};

class Failure {
public:
    Failure(int code, std::string message) : code(code), message(std::move(message)) {}
    int code;
    std::string message;
};

void Usage(FILE* out)
{
    std::fprintf(out,
                 "usage: vexlune-host [options] INPUT\n"
                 "  INPUT            a still image (BMP, JPEG, PNG), a YUV4MPEG2 video (8-bit 4:2:0,\n"
                 "                   as ffmpeg -f yuv4mpegpipe writes it) or a folder of frame images\n"
                 "options:\n"
                 "  --module PATH    the module to load (default %s)\n"
                 "  --detector NAME  the detector model file beside the module (default Detector1.bin)\n"
                 "  --skip N         video: frames skipped after each analysed frame (default 0)\n"
                 "  --fps RATE       folder of frames: frames per second (default 25)\n"
                 "  --rotations[=D]  still image: search the picture turned in steps of D degrees\n"
                 "                   (default 90; 0 < D <= 90)\n"
                 "  --draw OUT       still image: write a copy with the faces drawn (.jpg or .bmp)\n"
                 "  --quiet          no progress bar\n"
                 "  --verbose        echo the module's log to the standard error stream\n"
                 "exit codes: 0 done, 2 bad command line, 3 bad input, 4 module or feature failure,\n"
                 "            5 the drawn copy could not be written\n",
                 VEXLUNE_DEFAULT_MODULE_PATH);
}

bool ParseInt(const std::string& text, int32_t& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return false;
    out = static_cast<int32_t>(value);
    return true;
}

bool ParseDouble(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Extension(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return Lower(path.substr(dot));
}

Options ParseOptions(int argc, char** argv)
{
    Options o;
    auto value = [&](int& i, const std::string& name) -> std::string {
        if (i + 1 >= argc)
            throw Failure(kExitUsage, name + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            Usage(stdout);
            std::exit(kExitOk);
        } else if (arg == "--module") {
            o.modulePath = value(i, arg);
        } else if (arg == "--detector") {
            o.detector = value(i, arg);
            if (o.detector.empty())
                throw Failure(kExitUsage, "--detector needs a file name");
        } else if (arg == "--skip") {
            if (!ParseInt(value(i, arg), o.skipFrames) || o.skipFrames < 0)
                throw Failure(kExitUsage, "--skip needs a whole number of 0 or more");
        } else if (arg == "--fps") {
            if (!ParseDouble(value(i, arg), o.fps) || o.fps <= 0.0 || o.fps > 1000.0)
                throw Failure(kExitUsage, "--fps needs a rate above 0 and up to 1000");
            o.fpsGiven = true;
        } else if (arg == "--rotations") {
            o.rotationStep = 90.0;
        } else if (arg.compare(0, 12, "--rotations=") == 0) {
            if (!ParseDouble(arg.substr(12), o.rotationStep) || o.rotationStep <= 0.0 || o.rotationStep > 90.0)
                throw Failure(kExitUsage, "--rotations needs a step above 0 and up to 90 degrees");
        } else if (arg == "--draw") {
            o.draw = value(i, arg);
            const std::string ext = Extension(o.draw);
            if (ext != ".jpg" && ext != ".jpeg" && ext != ".bmp")
                throw Failure(kExitUsage, "--draw writes .jpg or .bmp files only");
        } else if (arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "--verbose") {
            o.verbose = true;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            throw Failure(kExitUsage, "unknown option " + arg);
        } else if (o.input.empty()) {
            o.input = arg;
        } else {
            throw Failure(kExitUsage, "only one input is taken");
        }
    }
    if (o.input.empty())
        throw Failure(kExitUsage, "no input given");
    return o;
}

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof(buffer), "\\u%04x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string JsonNumber(double value)
{
    if (!std::isfinite(value))
        return "null";
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%.10g", value);
    return buffer;
}

// The module's log entries, for a failure's explanation.
std::string LogText()
{
    std::string text;
    for (const VexluneHost::HostLogEntry& entry : VexluneHost::HostLog::Instance().Entries())
        text += "\n  module: " + entry.message;
    return text;
}

// Under AddressSanitizer the module stays mapped after it is closed: the
// threading layer's pool and the foundation's resource tables are
// process-wide objects that live until exit, and the leak check would report
// them once the module's memory is gone.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepModuleMapped = true;
#else
constexpr bool kKeepModuleMapped = false;
#endif

// The loaded and initialised module; terminated and closed on destruction.
class LoadedModule {
public:
    explicit LoadedModule(const std::string& path)
    {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            throw Failure(kExitModule, "no module at " + path + " (give one with --module)");
        std::string error;
        if (!mModule.Open(path, &error, kKeepModuleMapped))
            throw Failure(kExitModule, "cannot load the module " + path + ": " + error);
        mModule.Exports().SetGetLogProcessorSuiteCallback(&VexluneHost::HostLog::Getter);
        mModule.Exports().Initialize(nullptr);
    }
    ~LoadedModule()
    {
        mModule.Exports().Terminate();
        mModule.Exports().SetGetLogProcessorSuiteCallback(nullptr);
        mModule.Close();
    }
    const VexluneHost::ModuleExports& Exports() const { return mModule.Exports(); }

private:
    VexluneHost::HostModule mModule;
};

std::vector<uint8_t> ReadFile(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        throw Failure(kExitInput, "cannot read " + path + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        throw Failure(kExitInput, path + " is not a regular file");
    if (info.st_size <= 0)
        throw Failure(kExitInput, path + " is empty");
    if (info.st_size > MORV::ImageEncoding::kMaxEncodedDataSize)
        throw Failure(kExitInput, path + " is too large for an image (over 1 GiB)");
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        throw Failure(kExitInput, "cannot read " + path);
    if (bytes.empty())
        throw Failure(kExitInput, path + " is empty");
    return bytes;
}

// Decodes with the module's codecs; throws for data that is no supported image.
void DecodeImage(const std::vector<uint8_t>& bytes, const std::string& path, MORV::ImageBGRA32& image)
{
    MORV::ImageEncoding::RegisterCodecs();
    const int32_t size = static_cast<int32_t>(bytes.size());
    if (MORV::ImageEncoding::DetectFormat(bytes.data(), size) == 0)
        throw Failure(kExitInput, path + " is not a BMP, JPEG or PNG image");
    MORV::UTF8String error;
    const int32_t rc = MORV::ImageEncoding::Decode(image, bytes.data(), size, 0, &error);
    if (rc != 0) {
        std::string reason = error.c_str() != nullptr ? error.c_str() : "";
        throw Failure(kExitInput, "cannot decode " + path + " (error " + std::to_string(rc) + ")" +
                                      (reason.empty() ? "" : ": " + reason));
    }
}

// A face box in pixels, rows counted from the top of the picture.
struct Box {
    int32_t x, y, width, height;
};

std::string BoxJson(const Box& b)
{
    return "{\"x\": " + std::to_string(b.x) + ", \"y\": " + std::to_string(b.y) + ", \"width\": " +
           std::to_string(b.width) + ", \"height\": " + std::to_string(b.height) + "}";
}

// Draws the boxes' outlines into the image (picture rows from the top).
void DrawBoxes(MORV::ImageBGRA32& image, const std::vector<Box>& boxes)
{
    const int32_t W = image.GetWidth();
    const int32_t H = image.GetHeight();
    const int32_t thickness = std::max(2, std::min(W, H) / 250);
    auto plot = [&](int32_t x, int32_t y) {
        if (x < 0 || y < 0 || x >= W || y >= H)
            return;
        uint8_t* p = image.GetRow(image.IsBottomUp() ? H - 1 - y : y) + 4 * x;
        p[0] = 0;
        p[1] = 255;
        p[2] = 0;
        p[3] = 255;
    };
    for (const Box& b : boxes) {
        for (int32_t t = 0; t < thickness; ++t) {
            for (int32_t x = b.x; x < b.x + b.width; ++x) {
                plot(x, b.y + t);
                plot(x, b.y + b.height - 1 - t);
            }
            for (int32_t y = b.y; y < b.y + b.height; ++y) {
                plot(b.x + t, y);
                plot(b.x + b.width - 1 - t, y);
            }
        }
    }
}

int RunStill(const Options& o, const std::vector<uint8_t>& file)
{
    MORV::ImageBGRA32 picture;
    DecodeImage(file, o.input, picture); // checks the input before the module sees it

    LoadedModule module(o.modulePath);
    MORV::PropertyList options;
    options.AddKey("DetectorType");
    options.AddString(o.detector.c_str());
    if (o.rotationStep > 0.0) {
        const int32_t count = std::max(1, static_cast<int32_t>(std::lround(360.0 / o.rotationStep)));
        options.AddFloat64("RotationStepAngleDeg", o.rotationStep);
        options.AddSInt32("RotationStepMaxCount", count);
        options.AddSInt32("RotationThreads", count);
    }
    const std::vector<uint8_t> params = VexluneHost::ListWithBinary(options, "ImageData", file.data(), file.size());
    const MORV::PropertyList view(static_cast<const void*>(params.data()), static_cast<int32_t>(params.size()));

    VexluneHost::HostMediaStore store;
    VexluneHost::HostProgress progress;
    VexluneHost::HostServices services(store, &progress);
    VexluneHost::HostPlugin plugin(module.Exports(), kLite);
    if (!plugin.IsValid())
        throw Failure(kExitModule, "the module has no single-image feature (answer " +
                                       std::to_string(plugin.CreateAnswer()) + ")");
    const VexluneHost::RequestResult r = plugin.Request(kLite, nullptr, &view, services.Suite());
    if (r.answer != 0)
        throw Failure(kExitModule, "the face search failed (error " + std::to_string(r.answer) + ")" + LogText());

    std::vector<Box> boxes;
    std::vector<double> rotations;
    std::vector<double> scores;
    if (r.bytes != nullptr && r.size > 0) {
        const MORV::PropertyList result(r.bytes, r.size);
        MORV::PropertyList rects;
        if (result.HasKey("frame"))
            result["frame"]["allRects"].GetNodeContentShallow(rects);
        MORV::PropertyList all;
        result["AllFaces"].GetNodeContentShallow(all);
        for (int32_t i = 0; i < rects.GetCount(); ++i) {
            const MORV::PropertyPointer p = rects[i];
            const int32_t blx = p["blx"].AsSInt32();
            const int32_t bly = p["bly"].AsSInt32();
            boxes.push_back({blx, bly, p["trx"].AsSInt32() - blx, p["try"].AsSInt32() - bly});
            const MORV::PropertyPointer face = all[("Face_" + std::to_string(i)).c_str()];
            rotations.push_back(face.IsValid() ? face["Rotation"].AsFloat64() : 0.0);
            scores.push_back(p["confidence"].AsFloat64());
        }
    }

    std::ostringstream json;
    json << "{\n  \"input\": " << JsonString(o.input) << ",\n  \"width\": " << picture.GetWidth()
         << ",\n  \"height\": " << picture.GetHeight() << ",\n  \"detector\": " << JsonString(o.detector)
         << ",\n  \"faces\": [";
    for (size_t i = 0; i < boxes.size(); ++i)
        json << (i ? "," : "") << "\n    {\"box\": " << BoxJson(boxes[i]) << ", \"rotation\": "
             << JsonNumber(rotations[i]) << ", \"score\": " << JsonNumber(scores[i]) << "}";
    json << (boxes.empty() ? "]" : "\n  ]") << "\n}\n";
    std::fputs(json.str().c_str(), stdout);

    if (!o.draw.empty()) {
        DrawBoxes(picture, boxes);
        const std::string ext = Extension(o.draw);
        const int32_t format = ext == ".bmp" ? MORV::ImageEncoding::kImageFormatBMP : MORV::ImageEncoding::kImageFormatJPG;
        const int32_t rc = MORV::ImageEncoding::Encode(picture, o.draw.c_str(), format);
        if (rc != 0)
            throw Failure(kExitOutput, "cannot write " + o.draw + " (error " + std::to_string(rc) + ")");
    }
    return kExitOk;
}

// The frames of a video, one at a time, as BGRA rows with the top of the
// picture last in memory (the host's frame layout).
class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    // Frames per second as a fraction.
    virtual int64_t RateNumerator() const = 0;
    virtual int64_t RateDenominator() const = 0;
    virtual int64_t FrameCountHint() const = 0;
    // true with a frame; false at the end. Throws for a damaged frame.
    virtual bool Next(std::vector<uint8_t>& bgra) = 0;
};

class Y4MSource : public FrameSource {
public:
    explicit Y4MSource(const std::string& path) : mPath(path)
    {
        std::string error;
        if (!mReader.Open(path, error))
            throw Failure(kExitInput, error);
    }
    int32_t Width() const override { return mReader.Width(); }
    int32_t Height() const override { return mReader.Height(); }
    int64_t RateNumerator() const override { return mReader.RateNumerator(); }
    int64_t RateDenominator() const override { return mReader.RateDenominator(); }
    int64_t FrameCountHint() const override { return mReader.EstimatedFrameCount(); }
    bool Next(std::vector<uint8_t>& bgra) override
    {
        std::string error;
        const int32_t rc = mReader.ReadFrame(bgra, true, error);
        if (rc < 0)
            throw Failure(kExitInput, mPath + ": frame " + std::to_string(mFrames) + ": " + error);
        mFrames += rc;
        return rc > 0;
    }

private:
    std::string mPath;
    VexluneHostTool::Y4MReader mReader;
    int64_t mFrames = 0;
};

class FolderSource : public FrameSource {
public:
    FolderSource(const std::string& folder, double fps) : mFolder(folder)
    {
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr)
            throw Failure(kExitInput, "cannot read the folder " + folder + ": " + std::strerror(errno));
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            const std::string ext = Extension(name);
            if (name[0] != '.' && (ext == ".bmp" || ext == ".jpg" || ext == ".jpeg" || ext == ".png"))
                mFiles.push_back(name);
        }
        ::closedir(dir);
        std::sort(mFiles.begin(), mFiles.end());
        if (mFiles.empty())
            throw Failure(kExitInput, "the folder " + folder + " holds no BMP, JPEG or PNG frames");
        // Rates to a thousandth of a frame per second.
        mRateNum = std::llround(fps * 1000.0);
        mRateDen = 1000;
        if (!Load(0, mFirst))
            throw Failure(kExitInput, "no frame in " + folder);
        mWidth = mLoadedWidth;
        mHeight = mLoadedHeight;
    }
    int32_t Width() const override { return mWidth; }
    int32_t Height() const override { return mHeight; }
    int64_t RateNumerator() const override { return mRateNum; }
    int64_t RateDenominator() const override { return mRateDen; }
    int64_t FrameCountHint() const override { return static_cast<int64_t>(mFiles.size()); }
    bool Next(std::vector<uint8_t>& bgra) override
    {
        if (mNext >= mFiles.size())
            return false;
        if (mNext == 0) {
            bgra.swap(mFirst);
        } else {
            Load(mNext, bgra);
            if (mLoadedWidth != mWidth || mLoadedHeight != mHeight)
                throw Failure(kExitInput, mFiles[mNext] + " is " + std::to_string(mLoadedWidth) + " x " +
                                              std::to_string(mLoadedHeight) + ", the first frame " +
                                              std::to_string(mWidth) + " x " + std::to_string(mHeight));
        }
        ++mNext;
        return true;
    }

private:
    bool Load(size_t index, std::vector<uint8_t>& bgra)
    {
        const std::string path = mFolder + "/" + mFiles[index];
        MORV::ImageBGRA32 image;
        DecodeImage(ReadFile(path), path, image);
        mLoadedWidth = image.GetWidth();
        mLoadedHeight = image.GetHeight();
        const size_t rowBytes = static_cast<size_t>(mLoadedWidth) * 4;
        bgra.resize(rowBytes * static_cast<size_t>(mLoadedHeight));
        for (int32_t y = 0; y < mLoadedHeight; ++y) {
            // Memory row y holds picture row height - 1 - y.
            const int32_t pictureRow = mLoadedHeight - 1 - y;
            const int32_t source = image.IsBottomUp() ? mLoadedHeight - 1 - pictureRow : pictureRow;
            std::memcpy(&bgra[rowBytes * static_cast<size_t>(y)], image.GetRow(source), rowBytes);
        }
        return true;
    }

    std::string mFolder;
    std::vector<std::string> mFiles;
    std::vector<uint8_t> mFirst;
    size_t mNext = 0;
    int32_t mWidth = 0, mHeight = 0;
    int32_t mLoadedWidth = 0, mLoadedHeight = 0;
    int64_t mRateNum = 25, mRateDen = 1;
};

// A progress bar on the standard error stream, redrawn when it changes.
class ProgressBar {
public:
    ProgressBar(bool enabled, int64_t total) : mEnabled(enabled), mTotal(total) {}
    void Show(int64_t done, size_t faces)
    {
        if (!mEnabled)
            return;
        const int32_t width = 30;
        const int64_t total = std::max(mTotal, done);
        const int32_t filled = total > 0 ? static_cast<int32_t>(width * done / total) : 0;
        std::string bar(static_cast<size_t>(filled), '#');
        bar.resize(width, '.');
        std::fprintf(stderr, "\rframes [%s] %lld/%lld, %zu faces", bar.c_str(), static_cast<long long>(done),
                     static_cast<long long>(total), faces);
        std::fflush(stderr);
    }
    void Finish()
    {
        if (mEnabled)
            std::fputc('\n', stderr);
    }

private:
    bool mEnabled;
    int64_t mTotal;
};

struct ListedFace {
    Box box;
    double angle, confidence;
    int32_t detector;
};

int RunVideo(const Options& o, FrameSource& source)
{
    const int32_t W = source.Width();
    const int32_t H = source.Height();
    const int64_t rateNum = source.RateNumerator();
    const int64_t rateDen = source.RateDenominator();
    const double frameDuration = static_cast<double>(rateDen) / static_cast<double>(rateNum);

    LoadedModule module(o.modulePath);
    VexluneHost::HostPlugin faces(module.Exports(), kFaces);
    if (!faces.IsValid())
        throw Failure(kExitModule, "the module has no faces feature (answer " + std::to_string(faces.CreateAnswer()) + ")");
    MORV::PropertyList format;
    format.AddSInt32(kBGRAFormat, 1);
    format.AddSInt32("width", W);
    format.AddSInt32("height", H);
    format.BeginNode("framerate");
    format.BeginNode("rate");
    format.AddKey("Nom");
    format.AddSInt64(&rateNum);
    format.AddKey("Denom");
    format.AddSInt64(&rateDen);
    format.EndNode();
    format.EndNode();
    if (faces.SelectFrameFormat({&format}) != 0)
        throw Failure(kExitModule, "the faces feature takes no BGRA frames" + LogText());
    MORV::PropertyList faceOptions;
    faceOptions.AddSInt32("SkipFrames", o.skipFrames);
    faceOptions.AddKey("DetectorType");
    faceOptions.AddString(o.detector.c_str());
    faceOptions.AddKey("CacheDetectorData");
    faceOptions.AddBool(true);
    if (faces.BeginFrameProcessing({kFaces}, {&faceOptions}) != 0)
        throw Failure(kExitModule, "the faces feature could not start with detector " + o.detector + LogText());

    VexluneHost::HostMediaStore store;
    VexluneHost::HostSceneCutDetector cuts;
    ProgressBar bar(!o.quiet, source.FrameCountHint());
    std::vector<uint8_t> pixels;
    int64_t frame = 0;
    size_t facesFound = 0;
    try {
        while (source.Next(pixels)) {
            const MORV::RationalTime time(frame * rateDen, rateNum);
            const VexluneHost::FrameResult r = faces.ProcessFrame(time, pixels.data());
            if (r.data != nullptr && r.size >= 12) {
                store.AddItem(kFaces, time, r.data, static_cast<size_t>(r.size));
                int32_t count = 0;
                std::memcpy(&count, static_cast<const uint8_t*>(r.data) + 8, 4);
                facesFound += static_cast<size_t>(std::max(0, count));
            }
            // The picture rows' order does not matter to a histogram.
            cuts.AddFrame(pixels.data(), W, H, W * 4);
            const std::vector<float>& histogram = cuts.LastHistogram();
            store.AddItem(kHistogram, time, histogram.data(), histogram.size() * sizeof(float));
            ++frame;
            if (frame % 4 == 0)
                bar.Show(frame, facesFound);
        }
    } catch (...) {
        bar.Finish();
        faces.EndFrameProcessing();
        throw;
    }
    bar.Show(frame, facesFound);
    bar.Finish();
    faces.EndFrameProcessing();
    if (frame == 0)
        throw Failure(kExitInput, o.input + " holds no frames");

    // What the host knows of the medium, and the parameters the faces ran with.
    const double endTime = static_cast<double>(frame - 1) * frameDuration;
    const MORV::PropertyList info("FrameDuration%dAssetEndTime%d", frameDuration, endTime);
    const std::vector<uint8_t> infoBytes = VexluneHost::ListBytes(info.GetData(), info.GetDataUsed());
    store.AddItem(kMediaInfo, MORV::RationalTime(0, rateNum), infoBytes.data(), infoBytes.size());
    store.SetItemDuration(kFaces, frameDuration);
    store.SetItemDuration(kHistogram, frameDuration);
    store.SetItemDuration(kMediaInfo, frameDuration);
    const MORV::PropertyList cutList = VexluneHost::SceneCutList(cuts.Cuts());
    store.SetResult(kSceneCuts, {}, VexluneHost::ListBytes(cutList.GetData(), cutList.GetDataUsed()));
    store.SetParameters(kFaces, VexluneHost::ListBytes(faceOptions.GetData(), faceOptions.GetDataUsed()));

    VexluneHost::HostMediaData media(store);
    VexluneHost::HostProgress progress;
    VexluneHost::HostServices services(store, &progress);

    // The face list of the stored frames.
    std::vector<std::pair<double, std::vector<ListedFace>>> listed;
    {
        VexluneHost::HostPlugin faceList(module.Exports(), kFaceList);
        const VexluneHost::RequestResult r = faceList.Request(kFaceList, media.Suite(), nullptr, services.Suite());
        if (r.answer != 0)
            throw Failure(kExitModule, "the face list failed (error " + std::to_string(r.answer) + ")" + LogText());
        const std::vector<uint8_t> bytes = VexluneHost::ListBytes(r.bytes, r.size);
        store.SetResult(kFaceList, {}, bytes);
        if (!bytes.empty()) {
            const MORV::PropertyList list(static_cast<const void*>(bytes.data()), static_cast<int32_t>(bytes.size()));
            for (int32_t i = 0; i < list.GetCount(); ++i) {
                const MORV::PropertyPointer entry = list[i];
                MORV::PropertyList rects;
                entry["allRects"].GetNodeContentShallow(rects);
                std::vector<ListedFace> frameFaces;
                for (int32_t k = 0; k < rects.GetCount(); ++k) {
                    const MORV::PropertyPointer p = rects[k];
                    const int32_t blx = p["blx"].AsSInt32();
                    const int32_t bly = p["bly"].AsSInt32();
                    frameFaces.push_back({{blx, bly, p["trx"].AsSInt32() - blx, p["try"].AsSInt32() - bly},
                                          p["angle"].AsFloat64(), p["confidence"].AsFloat64(),
                                          p["detectorID"].AsSInt32()});
                }
                listed.emplace_back(entry["timecode"].AsFloat64(), frameFaces);
            }
        }
    }

    // The tracks within shots.
    std::vector<std::vector<std::pair<double, ListedFace>>> tracks;
    {
        VexluneHost::HostPlugin grouping(module.Exports(), kGrouping);
        MORV::PropertyList requestParameters;
        requestParameters.AddSInt32("SkipFrames", o.skipFrames);
        requestParameters.AddKey("DetectorType");
        requestParameters.AddString(o.detector.c_str());
        const VexluneHost::RequestResult r =
            grouping.Request(kGrouping, media.Suite(), &requestParameters, services.Suite());
        if (r.answer != 0 && !(r.answer == 6 && listed.empty()))
            throw Failure(kExitModule, "the face grouping failed (error " + std::to_string(r.answer) + ")" + LogText());
        if (r.answer == 0 && r.bytes != nullptr && r.size > 0) {
            const MORV::PropertyList result(r.bytes, r.size);
            for (int32_t i = 0; i < result.GetCount(); ++i) {
                const MORV::PropertyPointer rects = result[i]["allRects"];
                std::vector<std::pair<double, ListedFace>> track;
                for (int32_t k = 0; k < rects.GetCount(); ++k) {
                    const MORV::PropertyPointer p = rects[k];
                    const int32_t blx = p["blx"].AsSInt32();
                    const int32_t bly = p["bly"].AsSInt32();
                    track.emplace_back(p["timeCode"].AsFloat64(),
                                       ListedFace{{blx, bly, p["trx"].AsSInt32() - blx, p["try"].AsSInt32() - bly},
                                                  p["angle"].AsFloat64(), p["confidence"].AsFloat64(), 0});
                }
                tracks.push_back(track);
            }
        }
    }

    auto frameOf = [&](double t) { return static_cast<int64_t>(std::floor(t / frameDuration + 0.5)); };
    std::ostringstream json;
    json << "{\n  \"input\": " << JsonString(o.input) << ",\n  \"width\": " << W << ",\n  \"height\": " << H
         << ",\n  \"frameCount\": " << frame << ",\n  \"frameDuration\": " << JsonNumber(frameDuration)
         << ",\n  \"endTime\": " << JsonNumber(endTime) << ",\n  \"detector\": " << JsonString(o.detector)
         << ",\n  \"skipFrames\": " << o.skipFrames << ",\n  \"sceneCuts\": [";
    for (size_t i = 0; i < cuts.Cuts().size(); ++i)
        json << (i ? ", " : "") << cuts.Cuts()[i];
    json << "],\n  \"frames\": [";
    for (size_t i = 0; i < listed.size(); ++i) {
        json << (i ? "," : "") << "\n    {\"frame\": " << frameOf(listed[i].first) << ", \"time\": "
             << JsonNumber(listed[i].first) << ", \"faces\": [";
        for (size_t k = 0; k < listed[i].second.size(); ++k) {
            const ListedFace& f = listed[i].second[k];
            json << (k ? ", " : "") << "{\"box\": " << BoxJson(f.box) << ", \"rotation\": " << JsonNumber(f.angle)
                 << ", \"score\": " << JsonNumber(f.confidence) << ", \"detector\": " << f.detector << "}";
        }
        json << "]}";
    }
    json << (listed.empty() ? "]" : "\n  ]") << ",\n  \"tracks\": [";
    for (size_t i = 0; i < tracks.size(); ++i) {
        json << (i ? "," : "") << "\n    {\"faces\": [";
        for (size_t k = 0; k < tracks[i].size(); ++k) {
            const ListedFace& f = tracks[i][k].second;
            json << (k ? "," : "") << "\n      {\"frame\": " << frameOf(tracks[i][k].first) << ", \"time\": "
                 << JsonNumber(tracks[i][k].first) << ", \"box\": " << BoxJson(f.box) << ", \"rotation\": "
                 << JsonNumber(f.angle) << ", \"score\": " << JsonNumber(f.confidence) << "}";
        }
        json << "\n    ]}";
    }
    json << (tracks.empty() ? "]" : "\n  ]") << "\n}\n";
    std::fputs(json.str().c_str(), stdout);
    return kExitOk;
}

int Run(const Options& o)
{
    VexluneHost::HostLog::Instance().SetEcho(o.verbose);
    struct stat info;
    if (::stat(o.input.c_str(), &info) != 0)
        throw Failure(kExitInput, "cannot read " + o.input + ": " + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) {
        if (!o.draw.empty() || o.rotationStep > 0.0)
            throw Failure(kExitUsage, "--draw and --rotations are for still images");
        FolderSource source(o.input, o.fps);
        return RunVideo(o, source);
    }
    // A YUV4MPEG2 stream is known by its first bytes.
    char magic[10] = {};
    {
        std::ifstream in(o.input, std::ios::binary);
        in.read(magic, sizeof(magic));
    }
    if (std::memcmp(magic, "YUV4MPEG2 ", 10) == 0) {
        if (!o.draw.empty() || o.rotationStep > 0.0)
            throw Failure(kExitUsage, "--draw and --rotations are for still images");
        if (o.fpsGiven)
            throw Failure(kExitUsage, "--fps is for folders of frames (a YUV4MPEG2 file names its rate)");
        Y4MSource source(o.input);
        return RunVideo(o, source);
    }
    if (o.skipFrames != 0)
        throw Failure(kExitUsage, "--skip is for videos");
    if (o.fpsGiven)
        throw Failure(kExitUsage, "--fps is for folders of frames");
    return RunStill(o, ReadFile(o.input));
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const Options o = ParseOptions(argc, argv);
        return Run(o);
    } catch (const Failure& f) {
        std::fprintf(stderr, "vexlune-host: %s\n", f.message.c_str());
        if (f.code == kExitUsage)
            std::fprintf(stderr, "try vexlune-host --help\n");
        return f.code;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "vexlune-host: out of memory\n");
        return kExitInput;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vexlune-host: %s\n", e.what());
        return kExitModule;
    }
}
