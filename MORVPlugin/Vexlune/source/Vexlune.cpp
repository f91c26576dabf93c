#include "MORVPlugin/Vexlune/source/Vexlune.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "MORVFoundation/private/DataCache.h"
#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/private/OSUtils.h"
#include "MORVFoundation/private/SystemInfo.h"
#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVFoundation/public/MorvError.h"
#include "MORVFoundation/public/PropertyPointer.h"
#include "MORVFoundation/public/RationalTime.h"
#include "MORVImageEncoding/source/ImageEncoding.h"
#include "MORVPlugin/Vexlune/source/FeatureIds.h"
#include "MORVPlugin/Vexlune/source/ImageLoader.h"
#include "MORVPlugin/Vexlune/source/RotationWorkItem.h"
#include "MORVPlugin/Vexlune/source/ScopedFaceRecords.h"
#include "MORVPlugin/Vexlune/source/VexluneInternalExecutor.h"
#include "MORVPlugin/Vexlune/source/VexluneProgressContext.h"
#include "MORVPlugin/Vexlune/source/VexluneUtils.h"
#include "MORVPlugin/api/source/HostServices.h"
#include "MORVPlugin/api/source/PluginHost.h"
#include "MORVThreading/RunExecutor.h"
#include "detection/detector/FaceDetector.h"
#include "detection/detector/FaceRecordArray.h"

namespace MORV {

namespace {

constexpr char kModule[] = "MORVBuild";
const int32_t kDefaultSkipFrames = 20;
constexpr char kDefaultDetectorType[] = "Detector1.bin";

// The image index of every analysed frame, shared by all plug-in objects of
// the process (which the host may drive on different threads).
std::atomic<int32_t> sFrameImageCounter{0};

// The options of the faces feature from one of its parameter lists; entries
// that are absent keep the values passed in.
void ReadFrameOptions(const PropertyList& params, int32_t& skipFrames, UTF8String& detectorType, bool& cacheData)
{
    const PropertyPointer skip = params["SkipFrames"];
    int32_t value = 0;
    if (skip.IsValid() && skip.IsSInt32() && skip.GetSInt32(value))
        skipFrames = value;

    const PropertyPointer type = params["DetectorType"];
    if (type.IsValid()) {
        const char* text = type.IsString() ? type.GetString() : nullptr;
        detectorType = text != nullptr ? text : "";
    } else {
        detectorType = kDefaultDetectorType;
    }

    const PropertyPointer cache = params["CacheDetectorData"];
    if (cache.IsValid())
        cacheData = cache.AsBool();
}

void LogNote(const std::string& text)
{
    MORV_LOG_NOTE(kModule, "%s", text.c_str());
}

// Module-wide: the host receives these addresses and must not free them.
const char* sFrameFeatures[] = {sMorvKwoUidFaces};
const char* sRequestFeatures[] = {sMorvPimUidFaceList, sMorvZuUidLite};

} // namespace

VexlunePlugin::VexlunePlugin()
    : mFrameWidth(0)
    , mFrameHeight(0)
    , mFrameCounter(-1)
    , mSkipFrames(kDefaultSkipFrames)
    , mDetectorType("")
{
}

VexlunePlugin::~VexlunePlugin() {}

const PropertyList& VexlunePlugin::GetResultTemplate()
{
    static const PropertyList sResultTemplate("facerects%a%[%]");
    return sResultTemplate;
}

void VexlunePlugin::GetProvidedFeatures(const char*** outFrameIds, int32_t* outFrameCount,
                                        const char*** outRequestIds, int32_t* outRequestCount)
{
    *outFrameIds = sFrameFeatures;
    *outFrameCount = 1;
    *outRequestIds = sRequestFeatures;
    *outRequestCount = 2;
}

void VexlunePlugin::GetRequiredFeatures(const char*** /*outFrameIds*/, int32_t* outFrameCount,
                                        const char*** /*outRequestIds*/, int32_t* outRequestCount)
{
    *outFrameCount = 0;
    *outRequestCount = 0;
}

int32_t VexlunePlugin::BeginFrameProcessing(const char** featureIds, int32_t count, PropertyList** params)
{
    mFrameCounter = -1;
    mDetectorType = "";
    mSkipFrames = kDefaultSkipFrames;
    bool cacheData = true;
    // A set-up that makes no detector leaves none from an earlier one.
    mFrameDetector.reset();
    if (params == nullptr)
        return kMorvSuccess;

    // A later list of the faces feature overrides an earlier one.
    for (int32_t i = 0; featureIds != nullptr && i < count; ++i) {
        if (featureIds[i] == nullptr || params[i] == nullptr || std::strcmp(featureIds[i], sMorvKwoUidFaces) != 0)
            continue;
        ReadFrameOptions(*params[i], mSkipFrames, mDetectorType, cacheData);
    }

    const MorvError made = mProvider.GetDetector(sMorvKwoUidFaces, mFrameDetector, mDetectorType, cacheData, 0);
    if (made != kMorvSuccess) {
        MORV_LOG_ERROR(kModule, "Failed loading face detector.");
        return made;
    }
    LogNote("##### FD List START #####");
    LogNote("...FD Number: " + std::to_string(mSkipFrames));
    LogNote(std::string("...FD Type: ") + mDetectorType.c_str());
    LogNote("##### FD List END #####");
    return kMorvSuccess;
}

void VexlunePlugin::EndFrameProcessing()
{
    mFrameDetector.reset();
}

int32_t VexlunePlugin::SelectFrameFormat(PropertyList** formats, int32_t count)
{
    return SelectVideoFormat(formats, count);
}

int32_t VexlunePlugin::SelectVideoFormat(PropertyList** formats, int32_t count)
{
    if (count < 1 || formats == nullptr)
        return -1;
    for (int32_t i = 0; i < count; ++i) {
        PropertyList* format = formats[i];
        if (format == nullptr || !format->HasKey(kBGRAFrameFormatKey))
            continue;
        mFrameWidth = (*format)["width"].AsSInt32();
        mFrameHeight = (*format)["height"].AsSInt32();
        return i;
    }
    return -1;
}

void VexlunePlugin::GetExtraFeatureList(intptr_t* outWord, int32_t* outCount)
{
    *outWord = 0;
    *outCount = 0;
}

void VexlunePlugin::ProcessFrame(const RationalTime& frameTime, intptr_t /*word2*/, const void* const* frameData,
                                 const RationalTime& /*secondTime*/, intptr_t /*word5*/, intptr_t /*word6*/,
                                 void** outData, int32_t* outSizes)
{
    PerFrameFaces frame;
    frame.time = frameTime;

    ++mFrameCounter;
    const bool analysed = mFrameCounter > mSkipFrames || mFrameCounter == 0;
    if (!analysed) {
        // The host sees no result for this frame: size 0 over a record of
        // the time and no faces.
        const bool written = WriteFrameFaces(frame, mFrameBlob) == kMorvSuccess;
        if (outData != nullptr)
            outData[0] = written ? mFrameBlob.GetData() : nullptr;
        if (outSizes != nullptr)
            outSizes[0] = 0;
        return;
    }
    mFrameCounter = 0;

    if (!DetectFrameFaces(frameData, frame) || WriteFrameFaces(frame, mFrameBlob) != kMorvSuccess) {
        // The frame's result is lost; the blob of the last frame stays.
        MORV_LOG_ERROR(kModule, "Failed face detection.");
        return;
    }
    if (outData != nullptr)
        outData[0] = mFrameBlob.GetData();
    if (outSizes != nullptr)
        outSizes[0] = mFrameBlob.GetSize();
}

bool VexlunePlugin::DetectFrameFaces(const void* const* frameData, PerFrameFaces& frame)
{
    if (!mFrameDetector || frameData == nullptr || frameData[0] == nullptr)
        return false;
    // The host's frame: rows of the chosen format, the picture's top row
    // last in memory. The loader only reads it.
    ImageBGRA32 image;
    if (!image.Attach(const_cast<void*>(frameData[0]), mFrameWidth, mFrameHeight, true))
        return false;
    ImageLoader loader(&image, false, false, 0, 0, false);
    const int32_t imageIndex = ++sFrameImageCounter;

    ScopedFaceRecords found;
    const int32_t answer = mFrameDetector->detect(imageIndex, loader.LoaderFunction(0.0), &found.records);
    if (answer != DetectorAPI::kDetectDone || loader.GetError() != 0)
        return false;
    if (found.records.size() > static_cast<size_t>(kFrameBlobMaxFaces))
        return false;
    frame.faces.reserve(found.records.size());
    for (const FaceRecord& record : found.records) {
        FaceRect face;
        face.blx = record.x;
        face.bly = record.y;
        face.trx = record.x + record.width;
        face.try_ = record.y + record.height;
        face.angle = record.angle;
        face.confidence = record.confidence;
        face.detectorID = record.detectorID;
        frame.faces.push_back(face);
    }
    return true;
}

void VexlunePlugin::GetFeatureSignature(const char* /*featureId*/, int32_t* outParameterKind,
                                        const PropertyList** /*outParameterTemplate*/, int32_t* outResultKind,
                                        const PropertyList** outResultTemplate)
{
    *outParameterKind = kSignatureKindNone;
    *outResultKind = kSignatureKindPropertyList;
    *outResultTemplate = &GetResultTemplate();
}

int32_t VexlunePlugin::DoFeatureAlgorithmRequest(const char* featureId, MediaDataSuite* media,
                                                 const void* parameterBytes, int32_t parameterSize,
                                                 void** outResultBytes, int32_t* outResultSize, PluginHost* host)
{
    const bool faceList = featureId != nullptr && std::strcmp(featureId, sMorvPimUidFaceList) == 0;
    if (faceList && MediaHasData(media, sMorvKwoUidFaces)) {
        BuildFaceList(media);
        *outResultBytes = const_cast<void*>(mResult.GetData());
        *outResultSize = mResult.GetDataUsed();
        return kMorvSuccess;
    }
    if (featureId != nullptr && std::strcmp(featureId, sMorvZuUidLite) == 0)
        return DetectInImage(parameterBytes, parameterSize, outResultBytes, outResultSize, host);
    *outResultBytes = nullptr;
    *outResultSize = 0;
    return kMorvFeaturesUnavailable;
}

void VexlunePlugin::BuildFaceList(MediaDataSuite* media)
{
    mFrameBlob.Reset();
    mResult.Clear();
    DataCache cache;
    PerFrameFaces frame;

    int32_t handle = MediaOpenData(media, sMorvKwoUidFaces);
    int64_t position = MediaGetFirstPosition(media, &handle);
    int64_t previous = kMediaNoPosition;
    // A track whose next position repeats the current one ends the walk.
    while (position != kMediaNoPosition && position != previous) {
        if (MediaSeek(media, &position) && MediaReadItem(media, cache.GetSuite()))
            AppendFrameOfItem(cache, frame);
        previous = position;
        position = MediaGetNextPosition(media, &handle, &position);
    }
}

void VexlunePlugin::AppendFrameOfItem(const DataCache& item, PerFrameFaces& frame)
{
    // The item's bytes become the blob; an item that does not hold a whole
    // blob is skipped like one that cannot be read.
    mFrameBlob.Reset();
    if (item.GetData() == nullptr || item.GetSize() <= 0 || mFrameBlob.Append(item.GetData(), item.GetSize()) != kMorvSuccess)
        return;
    if (!ReadFrameFaces(frame, mFrameBlob))
        return;

    PropertyList rects;
    for (const FaceRect& face : frame.faces) {
        rects.BeginNode("rects");
        rects.AddSInt32("blx", face.blx);
        rects.AddSInt32("bly", face.bly);
        rects.AddSInt32("trx", face.trx);
        rects.AddSInt32("try", face.try_);
        rects.AddFloat64("angle", face.angle);
        rects.AddFloat64("confidence", face.confidence);
        rects.AddSInt32("detectorID", face.detectorID);
        rects.EndNode();
    }
    if (rects.GetDataUsed() <= 0)
        return;
    mResult.BeginNode("frame");
    mResult.AddFloat64("timecode", frame.time.ToSeconds());
    mResult.SetList("allRects", rects);
    mResult.EndNode();
}

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr char kDebugFolderName[] = "Vexlune_Temp_Images";
// More angles than this are never tried, whatever "RotationStepMaxCount"
// says: with steps of a few hundredths of a degree and more the half turn
// ends the list earlier.
constexpr int32_t kMaxRotationAngles = 8193;

// The options of a single-image request.
struct LiteOptions {
    UTF8String detectorType = kDefaultDetectorType;
    bool originBottomLeft = true;
    bool cacheData = true;
    UTF8String filterType;
    bool filterFalsePositives = false;
    bool scaleImage = false;
    int32_t preferredWidth = 0;
    int32_t preferredHeight = 0;
    bool padImage = false;
    bool debugOutput = false;
    double stepDegrees = 0.0;
    int32_t stepMaxCount = 1;
    bool stopOnFirstHit = false;
    int32_t threads = 1;
    double responseModifier = 1.0;
    double rotateDegrees = 0.0;
    bool hasStep = false;
    bool hasMaxCount = false;
    bool hasRotate = false;
};

void ReadText(const PropertyList& params, const char* key, UTF8String& out)
{
    const PropertyPointer entry = params[key];
    if (!entry.IsValid())
        return;
    const char* text = entry.IsString() ? entry.GetString() : nullptr;
    out = text != nullptr ? text : "";
}

void ReadBool(const PropertyList& params, const char* key, bool& out)
{
    const PropertyPointer entry = params[key];
    if (entry.IsValid())
        out = entry.AsBool();
}

bool ReadSInt32(const PropertyList& params, const char* key, int32_t& out)
{
    const PropertyPointer entry = params[key];
    if (!entry.IsValid())
        return false;
    out = entry.AsSInt32();
    return true;
}

bool ReadFloat64(const PropertyList& params, const char* key, double& out)
{
    const PropertyPointer entry = params[key];
    if (!entry.IsValid())
        return false;
    out = entry.AsFloat64();
    return true;
}

// True for a number that single precision holds.
bool FitsFloat(double v)
{
    return std::isfinite(v) && std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max());
}

// In the table's order, "RotateImageByDeg" last.
LiteOptions ReadLiteOptions(const PropertyList& params)
{
    LiteOptions o;
    ReadText(params, "DetectorType", o.detectorType);
    ReadBool(params, "ImageOriginBottomLeft", o.originBottomLeft);
    ReadBool(params, "CacheDetectorData", o.cacheData);
    o.filterType = UTF8String("Filter") + o.detectorType;
    ReadText(params, "FilterType", o.filterType);
    ReadBool(params, "FilterFalsePositives", o.filterFalsePositives);
    ReadBool(params, "ScaleImage", o.scaleImage);
    ReadSInt32(params, "PreferredWidth", o.preferredWidth);
    ReadSInt32(params, "PreferredHeight", o.preferredHeight);
    ReadBool(params, "PadImage", o.padImage);
    ReadBool(params, "GenerateDebugOutput", o.debugOutput);
    o.hasStep = ReadFloat64(params, "RotationStepAngleDeg", o.stepDegrees);
    o.hasMaxCount = ReadSInt32(params, "RotationStepMaxCount", o.stepMaxCount);
    ReadBool(params, "RotationStopOnFirstHit", o.stopOnFirstHit);
    ReadSInt32(params, "RotationThreads", o.threads);
    ReadFloat64(params, "ResponseModifier", o.responseModifier);
    return o;
}

// Accepted: no rotation key; "RotateImageByDeg" alone; the step and its
// count together. Counts below 1, steps above 90 degrees and angles that
// are not numbers are refused.
bool RotationOptionsAccepted(const LiteOptions& o)
{
    const bool none = !o.hasStep && !o.hasMaxCount && !o.hasRotate;
    const bool fixed = o.hasRotate && !o.hasStep && !o.hasMaxCount;
    const bool stepped = o.hasStep && o.hasMaxCount && !o.hasRotate;
    if (!none && !fixed && !stepped)
        return false;
    if (o.stepMaxCount < 1 || !std::isfinite(o.stepDegrees) || !FitsFloat(o.rotateDegrees))
        return false;
    return std::fabs(o.stepDegrees) <= 90.0;
}

// The folder of the debug images, made private to this user; false when
// there is none, or the path is a link or a folder of someone else.
bool PrepareDebugFolder()
{
    UTF8String path;
    if (!GetSpecialPath(kSpecialPathTemp, path))
        return false;
    std::string folder(path.c_str());
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    folder += kDebugFolderName;
    ::mkdir(folder.c_str(), 0700);
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

// The executors of a run, whose faces are freed with them.
struct ExecutorList {
    std::vector<std::shared_ptr<ExecutorBase>> all;
    VexluneInternalExecutor& operator[](size_t i) { return static_cast<VexluneInternalExecutor&>(*all[i]); }
};

} // namespace

std::vector<double> RotationAngles(double rotate, double step, int32_t maxCount)
{
    // -s, +s, -2s, +2s, ... after the first angle.
    auto angleAt = [&](int32_t k) { return k == 0 ? rotate : (1 - 2 * (k % 2)) * ((k + 1) / 2) * step; };
    std::vector<double> angles;
    const int32_t count = std::min(maxCount, kMaxRotationAngles);
    for (int32_t k = 0; k < count; ++k) {
        const double angle = angleAt(k);
        if (k == 0 || std::fabs(angle) > 1e-6)
            angles.push_back(angle);
        if (step == 0.0 || std::fabs(angleAt(k + 1)) > M_PI)
            break; // no further angle
    }
    return angles;
}

MorvError ReadEncodedImage(const PropertyList& params, ImageBGRA32& image)
{
    const PropertyPointer entry = params["ImageData"];
    const void* data = nullptr;
    uint32_t length = 0;
    if (!entry.IsValid() || !entry.IsBinary() || !entry.GetBinary(data, length))
        return kMorvBadArgument;
    if (length > static_cast<uint32_t>(INT32_MAX))
        return kMorvBadArgument;
    const int32_t size = static_cast<int32_t>(length);
    if (ImageEncoding::DetectFormat(data, size) == 0)
        return kMorvUnknownImageFormat;
    return ImageEncoding::Decode(image, data, size, 0, nullptr);
}

MorvError ReadRawImage(const PropertyList& params, const void*& pixels, int32_t& size, int32_t& width,
                       int32_t& height)
{
    pixels = nullptr;
    size = -1;
    width = 0;
    height = 0;
    int32_t w = 0;
    int32_t h = 0;
    const PropertyPointer wEntry = params["Width"];
    const PropertyPointer hEntry = params["Height"];
    const bool sized = wEntry.IsValid() && wEntry.IsSInt32() && wEntry.GetSInt32(w) && hEntry.IsValid() &&
                       hEntry.IsSInt32() && hEntry.GetSInt32(h) && w >= 1 && h >= 1;
    const int64_t bytes = sized ? int64_t(w) * int64_t(h) * 4 : -1;
    const bool fits = sized && bytes <= INT32_MAX;

    const PropertyPointer address = params["ImageDataPtr"];
    if (address.IsValid() && address.IsBinary()) {
        const void* data = nullptr;
        uint32_t length = 0;
        if (!address.GetBinary(data, length) || length != sizeof(void*) || !fits)
            return kMorvBadArgument;
        const void* at = nullptr;
        std::memcpy(&at, data, sizeof(void*));
        if (at == nullptr)
            return kMorvBadArgument;
        pixels = at;
    } else {
        const PropertyPointer entry = params["ImageData"];
        const void* data = nullptr;
        uint32_t length = 0;
        if (!entry.IsValid() || !entry.IsBinary() || !entry.GetBinary(data, length) || !fits ||
            int64_t(length) != bytes)
            return kMorvBadArgument;
        pixels = data;
    }
    size = static_cast<int32_t>(bytes);
    width = w;
    height = h;
    return kMorvSuccess;
}

void WriteNormRect(const char* key, PropertyList& list, const double rect[4])
{
    list.BeginNode(key);
    list.AddFloat64("blx", rect[0]);
    list.AddFloat64("bly", rect[1]);
    list.AddFloat64("trx", rect[2]);
    list.AddFloat64("try", rect[3]);
    list.EndNode();
}

PropertyList BuildLiteFace(const double rect[4], double rotation, double score)
{
    PropertyList face;
    WriteNormRect("NormRect", face, rect);
    face.AddFloat64("Rotation", rotation);
    face.AddFloat64("Score", score);
    return face;
}

void BuildAllFaces(PropertyList& out, const std::vector<PropertyList>& faces)
{
    out.BeginNode("AllFaces");
    for (size_t i = 0; i < faces.size(); ++i)
        out.SetList(("Face_" + std::to_string(i)).c_str(), faces[i]);
    out.EndNode();
}

int32_t VexlunePlugin::DetectInImage(const void* parameterBytes, int32_t parameterSize, void** outResultBytes,
                                     int32_t* outResultSize, PluginHost* host)
{
    if (parameterBytes == nullptr || parameterSize <= 0) {
        MORV_LOG_ERROR(kModule, "Face detector parameter need to be specified!");
        return kMorvBadArgument;
    }
    const PropertyList params(parameterBytes, parameterSize);
    LiteOptions options = ReadLiteOptions(params);

    // The modifier is a factor on every score and is kept in single precision:
    // a value that is not a number or does not fit would spoil every later
    // search of the process.
    if (!FitsFloat(options.responseModifier))
        return kMorvBadArgument;
    const MorvError modifier = ChangeResponseModifier(static_cast<float>(options.responseModifier), sMorvZuUidLite);
    if (modifier != kMorvSuccess) {
        MORV_LOG_ERROR(kModule, "Error changing response modifier. ResponseModifier may only be changed if no "
                                "FaceDetector is initialized.");
        return modifier;
    }
    options.hasRotate = ReadFloat64(params, "RotateImageByDeg", options.rotateDegrees);

    const int32_t cpus = GetCPUCount();
    const int32_t executorCount =
        cpus < 4 ? 1 : std::min(cpus, std::min(options.threads, options.stepMaxCount));
    if (!RotationOptionsAccepted(options))
        return kMorvBadArgument;
    const double step = std::fabs(options.stepDegrees) * kDegreesToRadians;
    const double rotate = options.rotateDegrees * kDegreesToRadians;

    if (options.debugOutput && !PrepareDebugFolder())
        options.debugOutput = false; // no place of our own for them

    // The image: encoded, else raw pixels borrowed from the host.
    ImageBGRA32 image;
    if (ReadEncodedImage(params, image) != kMorvSuccess) {
        const void* pixels = nullptr;
        int32_t size = 0;
        int32_t width = 0;
        int32_t height = 0;
        if (ReadRawImage(params, pixels, size, width, height) != kMorvSuccess ||
            !image.Attach(const_cast<void*>(pixels), width, height, options.originBottomLeft))
            return kMorvBadArgument;
    }
    const int32_t W = image.GetWidth();
    const int32_t H = image.GetHeight();

    mResult.Clear();
    int32_t progressStatus = 0;
    VexluneProgressContext context(host != nullptr ? host->GetProgressStatusSuite(&progressStatus) : nullptr);
    const FaceProgressFunction progress = [&context](double value) { return context.PollAbort(value); };

    std::vector<RotationWorkItem> items;
    for (double angle : RotationAngles(rotate, step, options.stepMaxCount)) {
        RotationWorkItem item;
        item.imageCounter = &RotationImageCounter();
        item.loader = std::make_shared<ImageLoader>(&image, options.scaleImage, options.padImage,
                                                    options.preferredWidth, options.preferredHeight,
                                                    options.filterFalsePositives);
        item.loader->SetDebugOutput(options.debugOutput);
        item.angle = static_cast<float>(angle);
        item.filterFalsePositives = options.filterFalsePositives;
        item.stopOnFirstHit = options.stopOnFirstHit;
        item.progressContext = &context;
        item.progress = progress;
        items.push_back(item);
    }

    ExecutorList executors;
    SplitWorkItems(items, static_cast<int32_t>(items.size()), executorCount, executors.all);
    for (size_t i = 0; i < executors.all.size(); ++i) {
        VexluneInternalExecutor& executor = executors[i];
        const int32_t slot = static_cast<int32_t>(i);
        const MorvError made =
            mProvider.GetDetector(sMorvZuUidLite, executor.mDetector, options.detectorType, options.cacheData, slot);
        if (made != kMorvSuccess) {
            MORV_LOG_ERROR(kModule, "Failed loading face detector.");
            return made;
        }
        if (options.filterFalsePositives) {
            const MorvError loaded = mProvider.GetFilter(sMorvZuUidLite, executor.mFilter, options.filterType, true, slot);
            if (loaded != kMorvSuccess) {
                MORV_LOG_ERROR(kModule, "Failed loading filter binary.");
                return loaded;
            }
        }
        executor.mKeepImageId = -1;
    }
    if (executors.all.empty() || items.empty()) {
        MORV_LOG_ERROR(kModule, "Find out why");
        return kMorvBadArgument;
    }

    RunExecutor run(executors.all, true);
    const int32_t answer = run.Run(nullptr);

    // The faces of all executors, mapped back and merged.
    int32_t keep = -1;
    ScopedFaceRecords all;
    VexluneUtils::MatrixTable matrices;
    for (size_t i = 0; i < executors.all.size(); ++i) {
        VexluneInternalExecutor& executor = executors[i];
        if (executor.mKeepImageId >= 0)
            keep = executor.mKeepImageId;
        if (!executor.mFaces.empty())
            all.records.append(executor.mFaces.begin(), executor.mFaces.end());
        matrices.insert(executor.mMatrices.begin(), executor.mMatrices.end());
    }
    const ImageLoader& first = *items[0].loader;
    const float f = first.GetScale();
    const int32_t Ws = f > 0.0f ? static_cast<int32_t>(static_cast<float>(W) * (1.0f / f)) : W;
    const int32_t Hs = f > 0.0f ? static_cast<int32_t>(static_cast<float>(H) * (1.0f / f)) : H;
    ScopedFaceRecords mapped;
    ScopedFaceRecords merged;
    VexluneUtils::MapFacesToInputImage(all.records, matrices, keep, mapped.records);
    VexluneUtils::MergeRotatedFaces(mapped.records, keep, Ws, Hs, merged.records);
    mFrameBlob.Reset();

    PropertyList rects;
    std::vector<PropertyList> liteFaces;
    for (const FaceRecord& face : merged.records) {
        int32_t x1 = face.x;
        int32_t y1 = face.y;
        int32_t x2 = face.x + face.width;
        int32_t y2 = face.y + face.height;
        if (first.IsScaling()) {
            x1 = static_cast<int32_t>(static_cast<float>(x1) * f);
            y1 = static_cast<int32_t>(static_cast<float>(y1) * f);
            x2 = static_cast<int32_t>(static_cast<float>(x2) * f);
            y2 = static_cast<int32_t>(static_cast<float>(y2) * f);
        }
        x1 = std::clamp(x1, 0, W);
        x2 = std::clamp(x2, 0, W);
        y1 = std::clamp(y1, 0, H);
        y2 = std::clamp(y2, 0, H);
        rects.BeginNode("rects");
        rects.AddSInt32("blx", x1);
        rects.AddSInt32("bly", y1);
        rects.AddSInt32("trx", x2);
        rects.AddSInt32("try", y2);
        rects.AddFloat64("confidence", face.confidence);
        rects.AddSInt32("width", W);
        rects.AddSInt32("height", H);
        rects.EndNode();
        const double norm[4] = {std::max(double(x1) / W, 0.0), 1.0 - std::min(double(y2) / H, 1.0),
                                std::min(double(x2) / W, 1.0), 1.0 - std::max(double(y1) / H, 0.0)};
        liteFaces.push_back(BuildLiteFace(norm, 0.0, face.confidence));
    }
    if (rects.GetDataUsed() > 0) {
        mResult.BeginNode("frame");
        mResult.SetList("allRects", rects);
        mResult.EndNode();
    }
    BuildAllFaces(mResult, liteFaces);
    *outResultBytes = const_cast<void*>(mResult.GetData());
    *outResultSize = mResult.GetDataUsed();
    return answer;
}

} // namespace MORV
