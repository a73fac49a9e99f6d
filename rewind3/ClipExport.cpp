/*
 * Prepares a clip export and keeps its progress: it checks the span, builds the output path,
 * resolves a host to an IPv4 address and maps callback codes to messages. ClipQueue::Begin copies
 * the items, fixes the total and returns the first; each Next takes out another, and Percent
 * compares what is still queued with that total.
 */
#include "rewind3/ClipExport.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

namespace rewind3 {

namespace {

constexpr std::size_t kPathLimit = 260;  // bytes with the terminating zero

std::string SafeNamePart(const std::string& name)
{
    std::string out;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        out += (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) ? '_' : c;
    }
    // No part of a path that climbs or hides: "..", a leading dot.
    for (std::size_t dots = out.find(".."); dots != std::string::npos; dots = out.find("..", dots))
        out.replace(dots, 2, "__");
    if (!out.empty() && out.front() == '.')
        out.front() = '_';
    return out.empty() ? "_" : out;
}

}  // namespace

std::optional<std::string> ResolveIPv4(const std::string& host)
{
    if (host.empty() || host.size() > 255)
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    // The address points into the list from getaddrinfo, so it has to be turned into text before
    // freeaddrinfo.
    const bool ok = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
    freeaddrinfo(found);
    return ok ? std::optional<std::string>(text) : std::nullopt;
}

int ClipSpanMessage(int start, int end)
{
    if (start >= end)
        return kStringClipEndNotAfterStart;
    if (end - start > 3600)
        return kStringClipTooLong;
    return 0;
}

int ClipErrorMessage(int code)
{
    switch (code) {
    case -2: return kStringClipFailed;
    case -3: return kStringClipUnreachable;
    case -4: return kStringClipBadSource;
    case -5: return kStringClipCannotCreate;
    case -6: return kStringClipSourceUnreadable;
    default: return 0;
    }
}

std::string ClipOutputPath(const std::string& folder, const std::string& name, int channel,
                           const std::string& startKey, const std::string& endKey)
{
    if (folder.empty())
        return {};
    std::string base = folder;
    if (base.back() != '/')
        base += '/';
    const std::string path = base + "Clipping/" + SafeNamePart(name) + "_" + std::to_string(channel) + "_" +
                             startKey + "_" + endKey + ".avi";
    // The added byte is the terminating zero: a path of 259 bytes passes, one of 260 gives an
    // empty string.
    return path.size() + 1 > kPathLimit ? std::string() : path;
}

std::optional<RecordItem> ClipQueue::Begin(const std::vector<RecordItem>& items)
{
    m_items.assign(items.begin(), items.end());
    m_total = m_items.empty() ? 1 : static_cast<int>(m_items.size());
    return Next();
}

std::optional<RecordItem> ClipQueue::Next()
{
    if (m_items.empty())
        return std::nullopt;
    RecordItem item = std::move(m_items.front());
    m_items.pop_front();
    return item;
}

void ClipQueue::Clear()
{
    m_items.clear();
    m_total = 1;
}

int ClipQueue::Percent(int percent) const
{
    // The one subtracted is the current item, already out of the queue. With 4 items, 2 still
    // queued and the current one at 50, this is (1 * 100 + 50) / 4 = 37. Begin and Clear keep the
    // total at 1 or more, so the division is defined.
    return ((m_total - static_cast<int>(m_items.size()) - 1) * 100 + percent) / m_total;
}

}  // namespace rewind3
