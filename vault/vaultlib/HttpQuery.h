#pragma once
// The HTTP query API of a connection: "action=ipcbaseqry" (channel list) and
// "action=recordquery" (one day's records). Runs on the session's thread;
// any method and path are accepted and only the query fields are read.

#include <string>
#include <string_view>
#include <vector>

#include "vault/vaultlib/RecordSearch.h"

class CClient;

namespace vault {

// Answers one HTTP request; a request without a known action gets no reply.
void ServeHttpQuery(CClient& client, std::string_view request);

// The reply header with the body's length (at most kMaxReplyHeader bytes).
std::string HttpReplyHeader(size_t bodyLength);
inline constexpr size_t kMaxReplyHeader = 192;
// Device name as it may stand between two double quotes of a JSON reply:
// double quotes become '\'' and control characters ' ' (replaced, not
// escaped: clients take the text between the quotes as it is).
std::string JsonSafeName(std::string_view name);
// Appends the record list body of the rows (the "No Record Found" body when
// empty); `times` gives their local dates and times.
void AppendRecordList(std::string& out, const std::vector<RecordRow>& rows, LocalTimes& times);

}  // namespace vault
