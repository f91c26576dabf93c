/*
 * Fills a record of function pointers whose context leads each static callback back to this
 * object, so a plug-in holding only the record can poll, begin and end while the members count the
 * calls. The context is a raw address, so the object must outlive the record's users.
 */
#include "host/source/HostProgress.h"

namespace VexluneHost {

HostProgress::HostProgress() : mSuite(), mStopAfter(-1), mPolls(0), mBegins(0), mEnds(0), mLastBegin(0)
{
    mSuite.context = this;
    mSuite.Poll = &HostProgress::Poll;
    mSuite.Begin = &HostProgress::Begin;
    mSuite.End = &HostProgress::End;
}

HostProgress* HostProgress::Self(HostProgressSuite* record)
{
    return record != nullptr ? static_cast<HostProgress*>(record->context) : nullptr;
}

int32_t HostProgress::Poll(HostProgressSuite* record)
{
    HostProgress* self = Self(record);
    if (self == nullptr)
        return 0;
    // fetch_add returns the old count, so the poll counts itself: with a limit of 2, polls 1 and 2
    // answer 0 and poll 3 answers 1.
    const int32_t polls = self->mPolls.fetch_add(1) + 1;
    const int32_t stopAfter = self->mStopAfter.load();
    return stopAfter >= 0 && polls > stopAfter ? 1 : 0;
}

int32_t HostProgress::Begin(HostProgressSuite* record, int32_t a, int32_t b, int32_t c, int32_t d)
{
    HostProgress* self = Self(record);
    if (self == nullptr)
        return 1;
    self->mBegins.fetch_add(1);
    self->mLastBegin.store((a & 0xFF) | (b & 0xFF) << 8 | (c & 0xFF) << 16 | (d & 0xFF) << 24);
    return 0;
}

int32_t HostProgress::End(HostProgressSuite* record)
{
    HostProgress* self = Self(record);
    if (self == nullptr)
        return 1;
    self->mEnds.fetch_add(1);
    return 0;
}

} // namespace VexluneHost
