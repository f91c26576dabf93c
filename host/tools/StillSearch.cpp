/*
 * Searches one still picture for faces and answers a JSON record. The constructor settles the
 * detector and the filter once; each Search then decodes a file, turns the picture as it is shown,
 * passes the module a pointer to the pixels and reads faces and omitted angles from the answer.
 * The boxes are also kept in a list for the optional drawn copy, which uses the same turned
 * picture.
 */
#include "host/tools/StillSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVFoundation/public/PropertyList.h"
#include "MORVFoundation/public/PropertyPointer.h"
#include "host/source/HostLog.h"
#include "host/source/HostMediaStore.h"
#include "host/source/HostParameters.h"
#include "host/source/HostProgress.h"
#include "host/source/HostServices.h"
#include "host/tools/DrawnCopy.h"
#include "host/tools/ExifOrientation.h"
#include "host/tools/FaceBox.h"
#include "host/tools/FeatureIds.h"
#include "host/tools/ImageFiles.h"
#include "host/tools/ToolFailure.h"

namespace VexluneHostTool {

StillSearch::StillSearch(const LoadedModule& module, const ToolOptions& options)
    : mModule(module), mOptions(options), mPlugin(module.Exports(), kLite)
{
    if (!mPlugin.IsValid())
        throw Failure(kExitModule, "the module has no single-image feature (answer " +
                                       std::to_string(mPlugin.CreateAnswer()) + ")");
    mModule.CheckDetector(options.detector);
    const std::string filter = "Filter" + options.detector;
    if (options.filter == ToolOptions::kFilterOn)
        mModule.CheckDetector(filter);
    // With the filter set to on, its model name also goes through CheckDetector above. On auto, a
    // missing model only leaves the filter off.
    mFilter = options.filter == ToolOptions::kFilterOn ||
              (options.filter == ToolOptions::kFilterAuto && mModule.HasModel(filter));
}

nlohmann::ordered_json StillSearch::Search(const std::string& name, std::vector<uint8_t> file,
                                          std::string& drawFailure)
{
    // Decoded once, here: the module is handed the pixels as shown, and the
    // file's bytes go as soon as the pixels are known.
    MORV::ImageBGRA32 decoded;
    DecodeImage(file, name, decoded);
    // Must be read before the next line, which drops the file's bytes.
    const int32_t orientation = ExifOrientation(file.data(), file.size()); // 1 for BMP and PNG
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity through
    // the whole search.
    std::vector<uint8_t>().swap(file);
    MORV::ImageBGRA32 turned;
    MORV::ImageBGRA32* picture = &decoded;
    // The turned picture is declared outside this block because the pointer refers to it until the
    // end of the method. After the turn the unturned pixels are released, so two full pictures are
    // not held during the search.
    if (orientation != 1) {
        if (!ShowOriented(decoded, orientation, turned))
            throw Failure(kExitInput, "cannot turn " + name + " by its EXIF orientation: the picture is too large "
                                          "for the memory");
        decoded.Release();
        picture = &turned;
    }

    const std::vector<double> angles = RotationAngles(mOptions);
    if (mOptions.verbose)
        std::fprintf(stderr, "vexlune-host: %s: a still of %d x %d (EXIF orientation %d), %zu angles, %s\n",
                     name.c_str(), picture->GetWidth(), picture->GetHeight(), orientation, angles.size(),
                     mFilter ? "filtered" : "not filtered");
    MORV::PropertyList options;
    options.AddKey("DetectorType");
    options.AddString(mOptions.detector.c_str());
    if (mFilter) {
        options.AddKey("FilterFalsePositives");
        options.AddBool(true);
    }
    // A single angle sends no rotation keys. With 4 angles both the step count and the thread
    // count are 4, one thread for each angle.
    if (mOptions.rotationCount > 1) {
        options.AddFloat64("RotationStepAngleDeg", mOptions.rotationStep);
        options.AddSInt32("RotationStepMaxCount", mOptions.rotationCount);
        options.AddSInt32("RotationThreads", mOptions.rotationCount);
    }
    options.AddSInt32("Width", picture->GetWidth());
    options.AddSInt32("Height", picture->GetHeight());
    options.AddKey("ImageOriginBottomLeft");
    // The row order is told to the module, so the pixels need not be flipped.
    options.AddBool(picture->IsBottomUp());
    const uint8_t* pixels = picture->GetPixels();
    // The list carries the address of the pixels, not the pixels: &pixels with sizeof(pixels) is 8
    // bytes on a 64-bit platform. The picture must therefore stay alive and unchanged until the
    // request returns.
    const std::vector<uint8_t> params = VexluneHost::ListWithBinary(options, "ImageDataPtr", &pixels, sizeof(pixels));
    const MORV::PropertyList view(static_cast<const void*>(params.data()), static_cast<int32_t>(params.size()));

    VexluneHost::HostMediaStore store;
    VexluneHost::HostProgress progress;
    VexluneHost::HostServices services(store, &progress);
    VexluneHost::HostLog::Instance().Clear();
    // There is no media suite here; the picture reaches the module through the parameters alone.
    const VexluneHost::RequestResult r = mPlugin.Request(kLite, nullptr, &view, services.Suite());
    if (r.answer != 0)
        throw Failure(kExitModule, "the face search of " + name + " failed (code " + std::to_string(r.answer) + ")" +
                                       ModuleLogText());

    std::vector<FaceBox> boxes;
    nlohmann::ordered_json faces = nlohmann::ordered_json::array();
    // Starts as all the angles asked for and loses those the module left out, so the record's
    // "angles" lists what was really searched.
    std::vector<double> searched = angles;
    nlohmann::ordered_json leftOut = nlohmann::ordered_json::array();
    if (r.bytes != nullptr && r.size > 0) {
        const MORV::PropertyList result(r.bytes, r.size);
        // The angles whose turned picture the module would not make: given
        // as this tool names them, each with the module's reason.
        MORV::PropertyList omitted;
        if (result.HasKey("AnglesLeftOut"))
            result["AnglesLeftOut"].GetNodeContentShallow(omitted);
        for (int32_t i = 0; i < omitted.GetCount(); ++i) {
            const MORV::PropertyPointer p = omitted[i];
            const double degrees = p["Degrees"].AsFloat64();
            // Matched by nearest value, because the module's number may differ slightly from this
            // tool's: with 0, 15 and 30 left, 14.9999 is named 15.
            const auto named = std::min_element(searched.begin(), searched.end(), [&](double a, double b) {
                return std::fabs(a - degrees) < std::fabs(b - degrees);
            });
            // A null reason becomes an empty text, since building a string from a null pointer is
            // undefined.
            const char* reason = p["Reason"].GetString();
            leftOut.push_back({{"angle", named != searched.end() ? *named : degrees},
                               {"reason", reason != nullptr ? reason : ""}});
            // Erased only after its value went into leftOut, because erasing invalidates the
            // iterator. The next omitted angle can then no longer be given the same name. With no
            // angles left, the module's own number is used.
            if (named != searched.end())
                searched.erase(named);
        }
        MORV::PropertyList rects;
        if (result.HasKey("frame"))
            result["frame"]["allRects"].GetNodeContentShallow(rects);
        for (int32_t i = 0; i < rects.GetCount(); ++i) {
            const MORV::PropertyPointer p = rects[i];
            const int32_t blx = p["blx"].AsSInt32();
            const int32_t bly = p["bly"].AsSInt32();
            const FaceBox box{blx, bly, p["trx"].AsSInt32() - blx, p["try"].AsSInt32() - bly};
            boxes.push_back(box);
            // The detector's confidence is the score on every road; the
            // filter's margin, where it ran, has a key of its own.
            const double confidence = p["confidence"].AsFloat64();
            // If the answer holds a confidence of 1.3 and a detectorConfidence of 0.9, the score
            // is 0.9 and, with the filter on, filterScore is 1.3. Without the second key the score
            // is the plain confidence.
            nlohmann::ordered_json face = {
                {"box", BoxJson(box)},
                {"score", p["detectorConfidence"].IsValid() ? p["detectorConfidence"].AsFloat64() : confidence}};
            if (mFilter)
                face["filterScore"] = confidence;
            faces.push_back(face);
        }
    }
    nlohmann::ordered_json record = {{"input", name},
                                     {"width", picture->GetWidth()},
                                     {"height", picture->GetHeight()},
                                     {"orientation", orientation},
                                     {"detector", mOptions.detector},
                                     {"angles", searched}};
    // The key appears only when some angle was left out, so readers of the record must treat it as
    // optional.
    if (!leftOut.empty())
        record["anglesLeftOut"] = leftOut;
    record["filtered"] = mFilter;
    record["faces"] = faces;
    // Cleared first, so a message from an earlier picture is not taken for this one's. Only a
    // Failure is turned into a message; other exceptions leave Search and the record is lost.
    drawFailure.clear();
    if (!mOptions.draw.empty()) {
        try {
            WriteDrawnCopy(*picture, boxes, mOptions.draw);
        } catch (const Failure& f) {
            drawFailure = f.message; // the record stands whatever became of the copy
        }
    }
    return record;
}

} // namespace VexluneHostTool
