/*
 * Builds detectors from models kept in one process-wide map. getDetector makes the cache when
 * needed and decides whether file bytes are missing; loadDetector parses a model into the map if
 * it has to, then wraps a deep copy of the entry in a new detector. Changes made to a detector's
 * data therefore stay out of the cached model. The functions that use the process-wide slot rely
 * on the caller holding the detector mutex.
 */
#include "detection/detector/DetectorCache.h"

#include <ios>
#include <new>

#include "detection/base/Utf16Path.h"
#include "MORVFoundation/private/RegularFile.h"
#include "detection/model/DetectorData.h"
#include "detection/model/ModelReader.h"

// The cache key is the stem by Boost.Filesystem v3 rules ("" for ".bin");
// version 4 answers ".bin" there.
#if defined(BOOST_FILESYSTEM_VERSION) && BOOST_FILESYSTEM_VERSION != 3
#error "the model cache needs Boost.Filesystem v3 path semantics"
#endif

namespace DetectionUtils {

namespace {

// Never destroyed: a detector released by a host's static destructor after
// this library's exit-time functions still finds it.
boost::shared_ptr<DetectorCache>& cacheSlot()
{
    static boost::shared_ptr<DetectorCache>* slot = new boost::shared_ptr<DetectorCache>();
    return *slot;
}

} // namespace

boost::shared_ptr<DetectorData> cloneDetectorData(const DetectorData& src)
{
    boost::shared_ptr<DetectorData> copy(new DetectorData());
    DetectorData& d = *copy;
    d.name = src.name;
    d.preferredImageSize = src.preferredImageSize;
    d.doScaleFocus = src.doScaleFocus;
    d.samplingFnType = src.samplingFnType;
    if (src.samplingFn)
        d.samplingFn = cloneSamplingFn(*src.samplingFn);

    d.hitAnalyzer.rotAngle = src.hitAnalyzer.rotAngle;
    d.hitAnalyzer.scaleStep = src.hitAnalyzer.scaleStep;
    d.hitAnalyzer.numRotSteps = src.hitAnalyzer.numRotSteps;
    d.hitAnalyzer.numScaleSteps = src.hitAnalyzer.numScaleSteps;
    d.hitAnalyzer.rotContext = src.hitAnalyzer.rotContext;
    d.hitAnalyzer.enabled = true;

    d.classifiers[0] = src.classifiers[0] ? VqIntegralClassifier::copy(*src.classifiers[0])
                                          : VqIntegralClassifierPtr();
    // The third classifier is looked at only when the second exists, so a copy never has a gap
    // between them.
    if (src.classifiers[1]) {
        d.classifiers[1] = VqIntegralClassifier::copy(*src.classifiers[1]);
        if (src.classifiers[2])
            d.classifiers[2] = VqIntegralClassifier::copy(*src.classifiers[2]);
    }
    // This is a raw pointer, so it has to name the copy's own classifier; taking the source's
    // pointer would tie the copy to the lifetime of the cached model.
    d.hitAnalyzer.classifier = d.classifiers[0].get();
    return copy;
}

void readModelFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    int64_t fileSize = 0;
    const MORV::MorvError r = MORV::ReadRegularFile(path.c_str(), kMaxModelFileBytes, bytes, fileSize);
    if (r == MORV::kMorvOutOfMemory)
        throw std::bad_alloc();
    // The limit itself still passes: 64 << 20 is 67108864 bytes, and one byte more is refused.
    if (r != MORV::kMorvSuccess || fileSize > kMaxModelFileBytes)
        throw std::ios_base::failure("model file cannot be read");
}

CObjectDetectorPtr loadDetector(DetectorCache& cache, const std::string& pathText, bool reuseLoadedModel,
                                float responseModifier, const std::vector<uint8_t>* fileBytes)
{
    const boost::filesystem::path path(pathText);
    const boost::filesystem::path stem = path.stem();
    const boost::filesystem::path extension = path.extension();
    if (stem.empty())
        return CObjectDetectorPtr();

    // Folder and extension are not part of the key: a/face.bin and b/face.xml share the entry
    // "face", and with reuse the model loaded first serves both.
    DetectorCache::Map::iterator entry = cache.models.find(stem);
    if (entry == cache.models.end() || !reuseLoadedModel) {
        std::vector<uint8_t> ownBytes;
        if (fileBytes == nullptr) {
            readModelFile(pathText, ownBytes);
            fileBytes = &ownBytes;
        }
        boost::shared_ptr<DetectorData> data(new DetectorData());
        // The entry goes in before parsing and shares its object with data, so the parser fills
        // the cached model in place. It also replaces an older model of the same stem, which is
        // gone even if parsing then fails.
        cache.models[stem] = data;
        try {
            // The comparison is case-sensitive; every extension other than exactly ".xml" is read
            // as portable binary.
            const ModelEncoding encoding =
                extension.string() == ".xml" ? ModelEncoding::kXml : ModelEncoding::kPortableBinary;
            readDetectorModel(fileBytes->data(), fileBytes->size(), encoding, *data);
        } catch (...) {
            cache.models.erase(stem);
            throw;
        }
        // For a new stem the iterator still is end(), so it is looked up again before it is
        // dereferenced.
        entry = cache.models.find(stem);
    }

    boost::shared_ptr<DetectorData> copy = cloneDetectorData(*entry->second);
    // The factor is set on the copy, so one cached model can serve detectors with different
    // modifiers.
    for (const VqIntegralClassifierPtr& classifier : copy->classifiers) {
        if (classifier)
            classifier->factor = responseModifier;
    }
    return CObjectDetectorPtr(new CObjectDetector(copy));
}

CObjectDetectorPtr getDetector(const std::u16string& path, bool reuseLoadedModel, float responseModifier,
                               const std::vector<uint8_t>* fileBytes)
{
    boost::shared_ptr<DetectorCache>& slot = cacheSlot();
    if (!slot)
        slot.reset(new DetectorCache());
    const std::string pathText = utf16PathToUtf8(path);
    // Asking for the bytes here keeps loadDetector from reading the file under the mutex. An empty
    // stem skips the request, because loadDetector answers it with an empty pointer before any
    // read.
    if (fileBytes == nullptr) {
        const boost::filesystem::path stem = boost::filesystem::path(pathText).stem();
        if (!stem.empty() && (!reuseLoadedModel || slot->models.find(stem) == slot->models.end()))
            throw ModelBytesNeeded();
    }
    return loadDetector(*slot, pathText, reuseLoadedModel, responseModifier, fileBytes);
}


void releaseDetectorCache()
{
    boost::shared_ptr<DetectorCache>& slot = cacheSlot();
    if (slot)
        slot->models.clear();
    // The empty slot makes the next getDetector start a new cache.
    slot.reset();
}

bool detectorCacheExists()
{
    return static_cast<bool>(cacheSlot());
}

size_t detectorCacheSize()
{
    const boost::shared_ptr<DetectorCache>& slot = cacheSlot();
    return slot ? slot->models.size() : 0;
}

} // namespace DetectionUtils
