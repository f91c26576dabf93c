// The single-image request: its options and image, one work item an angle
// of the rotation search spread over executors, and their faces mapped
// back, merged and written as the result.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/private/SystemInfo.h"
#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVFoundation/public/MorvError.h"
#include "MORVPlugin/Vexlune/source/AngleMemoryPlan.h"
#include "MORVPlugin/Vexlune/source/DebugFolder.h"
#include "MORVPlugin/Vexlune/source/FaceMapping.h"
#include "MORVPlugin/Vexlune/source/FaceMerging.h"
#include "MORVPlugin/Vexlune/source/FeatureIds.h"
#include "MORVPlugin/Vexlune/source/FilterLevelFile.h"
#include "MORVPlugin/Vexlune/source/ImageLoader.h"
#include "MORVPlugin/Vexlune/source/RequestMemoryBudget.h"
#include "MORVPlugin/Vexlune/source/RotationWorkItem.h"
#include "MORVPlugin/Vexlune/source/ScopedFaceRecords.h"
#include "MORVPlugin/Vexlune/source/SingleImageInput.h"
#include "MORVPlugin/Vexlune/source/SingleImageOptions.h"
#include "MORVPlugin/Vexlune/source/SingleImageResult.h"
#include "MORVPlugin/Vexlune/source/Vexlune.h"
#include "MORVPlugin/Vexlune/source/VexluneInternalExecutor.h"
#include "MORVPlugin/Vexlune/source/VexluneProgressContext.h"
#include "MORVPlugin/api/source/PluginHost.h"
#include "MORVThreading/RunExecutor.h"
#include "detection/detector/FaceDetector.h"
#include "detection/detector/FaceRecordArray.h"

namespace MORV {

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;

// The executors of a run, whose faces are freed with them.
struct ExecutorList {
    std::vector<std::shared_ptr<ExecutorBase>> all;
    // The cast holds because SplitWorkItems, which fills the list, makes nothing but
    // VexluneInternalExecutor objects.
    VexluneInternalExecutor& operator[](size_t i) { return static_cast<VexluneInternalExecutor&>(*all[i]); }
};

} // namespace

int32_t VexlunePlugin::DetectInImage(const void* parameterBytes, int32_t parameterSize, void** outResultBytes,
                                     int32_t* outResultSize, PluginHost* host)
{
    if (parameterBytes == nullptr || parameterSize <= 0) {
        MORV_LOG_ERROR(kModuleLogName, "Face detector parameter need to be specified!");
        return kMorvBadArgument;
    }
    const PropertyList params(parameterBytes, parameterSize);
    LiteOptions options = ReadLiteOptions(params);

    // The modifier is a factor on every score and is kept in single precision:
    // a value that is not a number or does not fit would spoil every later
    // search of the process.
    if (!FitsFloat(options.responseModifier))
        return kMorvBadArgument;
    ReadRotateOption(params, options);

    const int32_t cpus = GetCPUCount();
    const int32_t executorLimit =
        cpus < 4 ? 1 : std::min(cpus, std::min(options.threads, options.stepMaxCount));
    if (!RotationOptionsAccepted(options) || options.memoryBudgetMB < 0)
        return kMorvBadArgument;
    const double step = std::fabs(options.stepDegrees) * kDegreesToRadians;
    const double rotate = options.rotateDegrees * kDegreesToRadians;
    if (RotationAngleSteps(step, options.stepMaxCount) > kMaxRotationAngles) {
        MORV_LOG_ERROR(kModuleLogName, "RotationStepMaxCount %i with RotationStepAngleDeg %g asks for more than %i angles",
                       options.stepMaxCount, options.stepDegrees, kMaxRotationAngles);
        return kMorvBadArgument;
    }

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

    int32_t progressStatus = 0;
    VexluneProgressContext context(host != nullptr ? host->GetProgressStatusSuite(&progressStatus) : nullptr);
    const FaceProgressFunction progress = [&context](double value) { return context.PollAbort(value); };

    // The request's memory budget, and what each angle's search would hold:
    // the angles that do not fit it alone are left out before anything is
    // allocated for them, and the others run in as many groups side by side
    // as the budget holds. An angle over the turned picture's bound is
    // refused by its loader after the picture's copy.
    const std::vector<double> angles = RotationAngles(rotate, step, options.stepMaxCount);
    std::vector<int64_t> angleBytes;
    angleBytes.reserve(angles.size());
    for (double angle : angles)
        angleBytes.push_back(ImageLoader::TurnsWithinBound(W, H, angle)
                                 ? AngleSearchBytes(W, H, angle, options.padImage, options.filterFalsePositives)
                                 : StageBytes(W, H));
    RequestMemoryBudget budget(
        RequestBudgetBytes(AngleSearchBytes(W, H, 0.0, options.padImage, options.filterFalsePositives),
                           *std::max_element(angleBytes.begin(), angleBytes.end()),
                           static_cast<int64_t>(options.memoryBudgetMB) << 20));
    std::vector<LeftOutAngle> overBudget;
    std::vector<int64_t> estimates;
    std::vector<RotationWorkItem> items;
    for (size_t k = 0; k < angles.size(); ++k) {
        const double angle = angles[k];
        const int64_t bytes = angleBytes[k];
        if (bytes > budget.Limit()) {
            overBudget.push_back({angle / kDegreesToRadians, 0.0, 0.0, bytes, budget.Limit()});
            continue;
        }
        estimates.push_back(bytes);
        RotationWorkItem item;
        item.imageCounter = &RotationImageCounter();
        item.loader = std::make_shared<ImageLoader>(&image, options.scaleImage, options.padImage,
                                                    options.preferredWidth, options.preferredHeight,
                                                    options.filterFalsePositives);
        item.loader->SetDebugOutput(options.debugOutput);
        item.loader->SetBudget(&budget);
        item.angle = static_cast<float>(angle);
        item.filterFalsePositives = options.filterFalsePositives;
        item.stopOnFirstHit = options.stopOnFirstHit;
        item.progressContext = &context;
        item.progress = progress;
        items.push_back(item);
    }

    mResult.Clear();
    if (items.empty()) {
        MORV_LOG_ERROR(kModuleLogName, "No angle fits the request's memory budget of %lld bytes",
                       static_cast<long long>(budget.Limit()));
        AppendSingleImageFaces(mResult, ScopedFaceRecords().records, false, 1.0f, W, H);
        AppendLeftOutAngles(mResult, overBudget);
        *outResultBytes = const_cast<void*>(mResult.GetData());
        *outResultSize = mResult.GetDataUsed();
        return kMorvOutOfMemory;
    }
    const int32_t executorCount = ExecutorsWithinBudget(estimates, executorLimit, budget.Limit());

    // The provider was made with a slot per processor of that time; the
    // processors may have changed since.
    if (!mProvider.ReserveSlots(executorCount))
        return kMorvBadArgument;
    // Set just before the detectors are made with it: a request refused
    // earlier leaves the process's factor as it was.
    const MorvError modifier = ChangeResponseModifier(static_cast<float>(options.responseModifier), sMorvZuUidLite);
    if (modifier != kMorvSuccess) {
        MORV_LOG_ERROR(kModuleLogName, "Error changing response modifier. ResponseModifier may only be changed if no "
                                "FaceDetector is initialized.");
        return modifier;
    }
    ExecutorList executors;
    SplitWorkItems(items, static_cast<int32_t>(items.size()), executorCount, executors.all);
    for (size_t i = 0; i < executors.all.size(); ++i) {
        VexluneInternalExecutor& executor = executors[i];
        const int32_t slot = static_cast<int32_t>(i);
        const MorvError made =
            mProvider.GetDetector(sMorvZuUidLite, executor.mDetector, options.detectorType, options.cacheData, slot);
        if (made != kMorvSuccess) {
            MORV_LOG_ERROR(kModuleLogName, "Failed loading face detector.");
            return made;
        }
        // The report level of the filtered road, where the filter runs and
        // its level file lies beside it; the model's own otherwise (the
        // slot's detector may keep a level from an earlier request).
        std::optional<double> level;
        if (options.filterFalsePositives) {
            const MorvError loaded = mProvider.GetFilter(sMorvZuUidLite, executor.mFilter, options.filterType, true, slot);
            if (loaded != kMorvSuccess) {
                MORV_LOG_ERROR(kModuleLogName, "Failed loading filter binary.");
                return loaded;
            }
            const MorvError levelRead = mProvider.GetFilterLevel(
                sMorvZuUidLite, level, FilterLevelName(options.detectorType), true, slot);
            if (levelRead != kMorvSuccess) {
                MORV_LOG_ERROR(kModuleLogName, "Failed loading the filter's report level.");
                return levelRead;
            }
        }
        executor.mDetector->setReportLevel(level ? std::optional<float>(static_cast<float>(*level)) : std::nullopt);
        executor.mKeepImageId = -1;
    }
    if (executors.all.empty() || items.empty()) {
        MORV_LOG_ERROR(kModuleLogName, "Find out why");
        return kMorvBadArgument;
    }

    RunExecutor run(executors.all, true);
    int32_t answer = run.Run(nullptr);
    // The angles whose turned picture was over its bound: the others are
    // searched, and a request with none of its angles left fails as before.
    std::vector<LeftOutAngle> leftOut = overBudget;
    size_t searched = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const ImageLoader& loader = *items[i].loader;
        const double degrees = static_cast<double>(items[i].angle) / kDegreesToRadians;
        if (loader.IsOverRotatedBound())
            leftOut.push_back({degrees, loader.GetRotatedPixelsNeeded(), loader.GetRotatedPixelBound()});
        else if (loader.IsOverBudget())
            leftOut.push_back({degrees, 0.0, 0.0, estimates[i], budget.Limit()});
        else
            ++searched;
    }
    if (answer == kMorvSuccess && searched == 0)
        answer = kMorvOutOfMemory;
    if (executorCount < executorLimit)
        MORV_LOG_NOTE(kModuleLogName,
                      "Memory budget of %lld bytes: %i of %i groups of angles side by side, at most %lld bytes charged",
                      static_cast<long long>(budget.Limit()), executorCount, executorLimit,
                      static_cast<long long>(budget.Peak()));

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

    AppendSingleImageFaces(mResult, merged.records, first.IsScaling(), f, W, H);
    AppendLeftOutAngles(mResult, leftOut);
    *outResultBytes = const_cast<void*>(mResult.GetData());
    *outResultSize = mResult.GetDataUsed();
    return answer;
}

} // namespace MORV
