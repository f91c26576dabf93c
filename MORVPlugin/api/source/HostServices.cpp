/*
 * Forwards single calls to function pointers in the host's media and progress records and keeps no
 * state of its own. Each function checks the record first, then the pointer it needs, then any
 * pointer argument, and only then makes the call with the record itself as the first argument.
 * When a check fails the host is not called and a fixed fallback is returned, so a caller can't
 * tell a missing function from a host that gave the same answer.
 */
#include "MORVPlugin/api/source/HostServices.h"

namespace MORV {

bool MediaHasData(MediaDataSuite* media, const char* featureId)
{
    if (media == nullptr || media->HasData == nullptr || featureId == nullptr)
        return false;
    return media->HasData(media, featureId);
}

int32_t MediaOpenData(MediaDataSuite* media, const char* featureId)
{
    if (media == nullptr || media->OpenData == nullptr || featureId == nullptr)
        return 0;
    return media->OpenData(media, featureId);
}

int64_t MediaGetFirstPosition(MediaDataSuite* media, int32_t* handle)
{
    // A null handle also ends here, so a loop that stops at kMediaNoPosition needs no separate
    // test before it starts.
    if (media == nullptr || media->GetFirstPosition == nullptr || handle == nullptr)
        return kMediaNoPosition;
    return media->GetFirstPosition(media, handle);
}

int64_t MediaGetNextPosition(MediaDataSuite* media, int32_t* handle, const int64_t* current)
{
    if (media == nullptr || media->GetNextPosition == nullptr || handle == nullptr || current == nullptr)
        return kMediaNoPosition;
    return media->GetNextPosition(media, handle, current);
}

bool MediaSeek(MediaDataSuite* media, const int64_t* position)
{
    if (media == nullptr || media->Seek == nullptr || position == nullptr)
        return false;
    return media->Seek(media, position);
}

bool MediaReadItem(MediaDataSuite* media, DataCacheSuite* item)
{
    if (media == nullptr || media->ReadItem == nullptr || item == nullptr)
        return false;
    return media->ReadItem(media, item);
}

double MediaGetItemDuration(MediaDataSuite* media, int32_t* handle)
{
    if (media == nullptr || media->GetItemDuration == nullptr || handle == nullptr)
        return 0.0;
    return media->GetItemDuration(media, handle);
}

int32_t ProgressPoll(HostProgressSuite* progress)
{
    if (progress == nullptr || progress->Poll == nullptr)
        return 0;
    return progress->Poll(progress);
}

void ProgressBegin(HostProgressSuite* progress)
{
    if (progress != nullptr && progress->Begin != nullptr)
        progress->Begin(progress, 1, 0, 2, 0);
}

void ProgressEnd(HostProgressSuite* progress)
{
    if (progress != nullptr && progress->End != nullptr)
        progress->End(progress);
}

} // namespace MORV
