#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "MORVFoundation/public/UTF8String.h"

namespace MORV {
namespace ImageEncoding {

// Coders by format name, with the names in registration order. Filled at load, read-only
// afterwards.
template <class Coder>
class CodecRegistry {
public:
    // 0, or 2 when the name is empty or already registered (the first coder stays).
    int32_t Register(const UTF8String& name, const std::shared_ptr<Coder>& coder)
    {
        if (name.IsEmpty() || mCoders.count(name) != 0)
            return 2;
        mCoders.emplace(name, coder);
        mOrder.push_back(name);
        return 0;
    }

    // 0 with a copy of the pointer, or 2 when no coder has that name.
    int32_t Lookup(const UTF8String& name, std::shared_ptr<Coder>& coder) const
    {
        const auto found = mCoders.find(name);
        if (found == mCoders.end())
            return 2;
        coder = found->second;
        return 0;
    }

    const std::vector<UTF8String>& GetOrder() const { return mOrder; }

private:
    std::map<UTF8String, std::shared_ptr<Coder>> mCoders;
    std::vector<UTF8String> mOrder;
};

} // namespace ImageEncoding
} // namespace MORV
