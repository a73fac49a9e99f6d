#pragma once
// What the server does with one complete request text: picks the status and
// the content, and builds the response header.

#include "fwpush/httpserver/CHTTPRequest.h"
#include "fwpush/httpserver/CHTTPResponse.h"
#include "sys/UniqueFd.h"

#include <string>
#include <vector>

namespace httpserver {

// The folder being served, open as `rootFd`. Nothing outside it is ever
// opened: paths are resolved beneath it, links included.
struct ServedFolder {
    int rootFd = -1;  // a view: the server that opened it closes it when it stops
    bool listFolders = false;
    std::vector<std::string> defaultNames;
};

// Sets the response's method, status and content and builds its header.
// Returns the decoded URL (empty when there was none) for the report.
std::string ProcessRequest(const ServedFolder& folder, const CHTTPRequest& request, CHTTPResponse& response,
                           std::time_t now);

// True when the request may be answered with a folder listing (a GET or
// HEAD of a path that ends in '/', with listing on): such an answer costs
// far more than any other.
bool MayBeListing(const ServedFolder& folder, const CHTTPRequest& request);

// Opens `relative` (no leading '/') beneath `rootFd`; links may not leave it.
// None, with errno, on failure.
tarvo::sys::UniqueFd OpenBeneath(int rootFd, const std::string& relative, int flags);

}  // namespace httpserver
