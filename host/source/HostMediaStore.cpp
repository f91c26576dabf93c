/*
 * Keeps copies of what it is given in a map keyed by feature id. Each setter creates the feature's
 * entry on first use, so setting only a duration makes Find succeed while HasItems still answers
 * false. Pointers from Find lead into the map: they stay valid when other features are added, but
 * not after Clear.
 */
#include "host/source/HostMediaStore.h"

namespace VexluneHost {

void HostMediaStore::AddItem(const std::string& featureId, const MORV::RationalTime& time, const void* bytes,
                             size_t size)
{
    StoredItem item;
    item.time = time;
    // Null or empty input still adds an item, one without bytes, so its time and position in the
    // track are kept.
    if (bytes != nullptr && size > 0) {
        const uint8_t* begin = static_cast<const uint8_t*>(bytes);
        item.bytes.assign(begin, begin + size);
    }
    mFeatures[featureId].items.push_back(std::move(item));
}

void HostMediaStore::SetItemDuration(const std::string& featureId, double seconds)
{
    mFeatures[featureId].itemDuration = seconds;
}

void HostMediaStore::SetResult(const std::string& featureId, const std::vector<uint8_t>& parameters,
                               const std::vector<uint8_t>& result)
{
    StoredFeature& feature = mFeatures[featureId];
    // The flag tells a stored but empty result from none at all.
    feature.hasResult = true;
    feature.resultParameters = parameters;
    feature.result = result;
}

void HostMediaStore::SetParameters(const std::string& featureId, const std::vector<uint8_t>& parameters)
{
    StoredFeature& feature = mFeatures[featureId];
    feature.hasParameters = true;
    feature.parameters = parameters;
}

const StoredFeature* HostMediaStore::Find(const std::string& featureId) const
{
    auto found = mFeatures.find(featureId);
    return found != mFeatures.end() ? &found->second : nullptr;
}

bool HostMediaStore::HasItems(const std::string& featureId) const
{
    const StoredFeature* feature = Find(featureId);
    return feature != nullptr && !feature->items.empty();
}

std::vector<uint8_t> ListBytes(const void* data, int32_t size)
{
    if (data == nullptr || size <= 0)
        return {};
    const uint8_t* begin = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(begin, begin + size);
}

} // namespace VexluneHost
