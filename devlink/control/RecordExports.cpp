// The record exports: steer the normal and the alarm record channel of a
// client's source. The channels guard themselves (IRecord's record locks);
// a client whose source does not record answers 0 to the start exports and
// 1 to the stop exports (nothing runs).

#include "control/ViewExports.h"
#include "core/ClientContext.h"
#include "devlink/view.h"
#include "media/CAVSource.h"

using namespace devlink;

namespace {

bool EmptyPath(const char* path) { return !path || !*path; }

}  // namespace

extern "C" int DURED_ClientStartRecord(intptr_t handle, const char* path, int seconds)
{
    try {
        const auto c = FindClient(handle);
        CAVSource* source = c ? SourceOf(*c) : nullptr;
        if (!source)
            return 0;
        if (source->IsRecording())
            return 1;
        return EmptyPath(path) ? 0 : source->StartRecord(path, seconds);
    } catch (...) {
        return 0;  // nothing was opened
    }
}

extern "C" int DURED_ClientStopRecord(intptr_t handle)
{
    try {
        const auto c = FindClient(handle);
        if (!c)
            return 0;
        CAVSource* source = SourceOf(*c);
        if (!source || !source->IsRecording())
            return 1;
        return source->StopRecord();
    } catch (...) {
        return 0;
    }
}

extern "C" int DURED_ClientStartAlarmRecord(intptr_t handle, const char* path, int seconds)
{
    try {
        const auto c = FindClient(handle);
        CAVSource* source = c ? SourceOf(*c) : nullptr;
        if (!source)
            return 0;
        // A running alarm record is extended whatever the path.
        if (EmptyPath(path) && !source->IsAlarmRecording())
            return 0;
        return source->StartAlarmRecord(path, seconds);
    } catch (...) {
        return 0;
    }
}

extern "C" int DURED_ClientStopAlarmRecord(intptr_t handle)
{
    try {
        const auto c = FindClient(handle);
        if (!c)
            return 0;
        CAVSource* source = SourceOf(*c);
        if (!source || !source->IsAlarmRecording())
            return 1;
        return source->StopAlarmRecord();
    } catch (...) {
        return 0;
    }
}

extern "C" void DURED_ClientSetRecordFlag(intptr_t handle, int value)
{
    if (const auto c = FindClient(handle))
        if (CAVSource* source = SourceOf(*c))
            source->SetRecordIndicator(value);
}
