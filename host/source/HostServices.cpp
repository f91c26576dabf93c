/*
 * Answers a plug-in's lookups during a request through callbacks whose context is this object: the
 * store is searched by feature id, and what it holds is handed to the caller's lists through their
 * SetData. Ids are logged before the search, so misses are recorded too. The store and the
 * progress object are borrowed and must outlive this object.
 */
#include "host/source/HostServices.h"

#include "host/source/HostProgress.h"

namespace VexluneHost {

namespace {
const int32_t kHostOk = 0;
const int32_t kHostNotStored = 3;
} // namespace

int32_t FillList(PropertyListSuite* list, const std::vector<uint8_t>& bytes)
{
    // An absent list, a list without a setter and data under 4 bytes all answer 0, so 0 does not
    // prove that the list was written.
    if (list == nullptr || list->SetData == nullptr || bytes.size() < 4)
        return kHostOk;
    return list->SetData(list, bytes.data(), static_cast<int32_t>(bytes.size()));
}

HostServices::HostServices(const HostMediaStore& store, HostProgress* progress)
    : mSuite(), mStore(store), mProgress(progress)
{
    // The record holds this object's own address; a copied object would carry the address of the
    // first one, which is why copying is disabled.
    mSuite.context = this;
    mSuite.GetFeatureResult = &HostServices::GetFeatureResult;
    mSuite.GetFeatureParameters = &HostServices::GetFeatureParameters;
    mSuite.GetProgressStatusSuite = &HostServices::GetProgressStatusSuite;
}

HostServices* HostServices::Self(void* context)
{
    return static_cast<HostServices*>(context);
}

int32_t HostServices::GetFeatureResult(void* context, const char* featureId, PropertyListSuite* params,
                                       PropertyListSuite* result)
{
    HostServices* self = Self(context);
    if (self == nullptr || featureId == nullptr)
        return kHostNotStored;
    self->mResultRequests.push_back(featureId);
    const StoredFeature* feature = self->mStore.Find(featureId);
    if (feature == nullptr || !feature->hasResult)
        return kHostNotStored;
    // The answer tells that a result is stored, not whether the two lists took the data.
    FillList(params, feature->resultParameters);
    FillList(result, feature->result);
    return kHostOk;
}

int32_t HostServices::GetFeatureParameters(void* context, const char* featureId, PropertyListSuite* params)
{
    HostServices* self = Self(context);
    if (self == nullptr || featureId == nullptr)
        return kHostNotStored;
    self->mParameterRequests.push_back(featureId);
    const StoredFeature* feature = self->mStore.Find(featureId);
    if (feature == nullptr || !feature->hasParameters)
        return kHostNotStored;
    // Here the list's own answer is passed on, so a nonzero value can also come from SetData.
    return FillList(params, feature->parameters);
}

int32_t HostServices::GetProgressStatusSuite(void* context, HostProgressSuite** out)
{
    HostServices* self = Self(context);
    // Having no progress record still counts as success, with null written, so a caller must test
    // the pointer as well as the answer.
    if (out == nullptr)
        return kHostNotStored;
    *out = self != nullptr && self->mProgress != nullptr ? self->mProgress->Suite() : nullptr;
    return kHostOk;
}

} // namespace VexluneHost
