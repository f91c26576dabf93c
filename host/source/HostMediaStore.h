// What the host keeps per medium, by feature id: the per-frame items a
// feature produced (in track order) and the stored result and parameters of
// a request feature. Used on one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "MORVFoundation/public/RationalTime.h"

namespace VexluneHost {

struct StoredItem {
    MORV::RationalTime time;
    std::vector<uint8_t> bytes;
};

struct StoredFeature {
    std::vector<StoredItem> items;
    double itemDuration = 0.0;            // seconds, as GetItemDuration answers it
    bool hasResult = false;
    std::vector<uint8_t> resultParameters; // the parameters the stored result was made with
    std::vector<uint8_t> result;
    bool hasParameters = false;
    std::vector<uint8_t> parameters;      // the parameters the feature ran with
};

class HostMediaStore {
public:
    void AddItem(const std::string& featureId, const MORV::RationalTime& time, const void* bytes, size_t size);
    void SetItemDuration(const std::string& featureId, double seconds);
    void SetResult(const std::string& featureId, const std::vector<uint8_t>& parameters,
                   const std::vector<uint8_t>& result);
    void SetParameters(const std::string& featureId, const std::vector<uint8_t>& parameters);
    void Clear() { mFeatures.clear(); }

    // The feature's entry, or null when nothing is stored for it.
    const StoredFeature* Find(const std::string& featureId) const;
    bool HasItems(const std::string& featureId) const;

private:
    std::map<std::string, StoredFeature> mFeatures;
};

// The bytes of a list (a property list's serialised form).
std::vector<uint8_t> ListBytes(const void* data, int32_t size);

} // namespace VexluneHost
