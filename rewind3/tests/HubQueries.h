#pragma once
// The hub's record file server and recorder queries in one go, their
// request sent on the calling thread between the begin and finish steps, as
// the query page's worker sends it.

#include "rewind3/PlayerViewHub.h"

namespace rewind3::testing {

inline QueryOutcome QueryRecordServer(PlayerViewHub& hub, const std::string& address, uint16_t port,
                                      const std::vector<devicemodel::DeviceRecord>& channels, const QueryDateTime& date)
{
    const RecordRequest request = hub.BeginRecordServerQuery(address, port, channels, date);
    return hub.FinishRecordServerQuery(RunRecordRequest(request), channels, date);
}

inline QueryOutcome QueryRecorder(PlayerViewHub& hub, const devicemodel::DeviceRecord& recorder,
                                  const std::vector<int>& channels, const QueryDateTime& date)
{
    const RecordRequest request = hub.BeginRecorderQuery(recorder, channels, date);
    return hub.FinishRecorderQuery(RunRecordRequest(request), date);
}

}  // namespace rewind3::testing
