/*
 * Builds the HTTP requests for door stations and for the maintenance page, and extracts result
 * codes, challenges and cookies from replies. It works on text alone and opens no connection.
 * BasicCredentials makes the value that the configuration and maintenance requests take as
 * credentials, and LoginDigest takes a challenge of the kind ReplyChallenge returns. Hosts, bodies
 * and credentials are inserted as given, so callers pass them already encoded.
 */
#include "fwpush/app/UpgradeRequests.h"

#include <cerrno>
#include <cstdlib>

#include "media/Base64.h"
#include "media/Md5.h"

namespace fwpush {

namespace {

// Takes the first `open` and the first `close` after it. An empty element gives an empty view,
// distinct from nullopt for a missing tag. The view points into `text` and must not outlive it.
std::optional<std::string_view> Between(std::string_view text, std::string_view open, std::string_view close)
{
    const std::size_t start = text.find(open);
    if (start == std::string_view::npos)
        return std::nullopt;
    const std::size_t from = start + open.size();
    const std::size_t end = text.find(close, from);
    if (end == std::string_view::npos)
        return std::nullopt;
    return text.substr(from, end - from);
}

// Ends with a line break, so the next header can follow directly; it must itself be appended after
// a finished line.
constexpr std::string_view kCommonHeaders =
    "Accept: text/plain, */*; q=0.01\r\nAccept-Language: zh-CN\r\nAccept-Encoding: gzip, deflate\r\n";

}  // namespace

std::string LoginDigest(std::string_view challenge, std::string_view familyCode, std::string_view salt,
                        std::string_view password)
{
    std::string text;
    // Family code and salt are joined without a separator: "c1", "F", "S" and "pw" are hashed as
    // "c1:FS:pw".
    text.append(challenge).append(":").append(familyCode).append(salt).append(":").append(password);
    // Room for 32 hex digits and the terminating null.
    char hex[33] = {};
    devlink::MD5String(text.c_str(), hex);
    return std::string(hex, 32);
}

std::optional<long> ReplyResCode(std::string_view reply)
{
    const auto text = Between(reply, "<ResCode>", "</ResCode>");
    // Twenty characters are enough for the longest 64-bit number with its sign.
    if (!text || text->empty() || text->size() > 20)
        return std::nullopt;
    // strtol needs a terminated string, and the view into the reply has no terminator of its own.
    const std::string digits(*text);
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good reply.
    errno = 0;
    const long value = std::strtol(digits.c_str(), &end, 10);
    // Only text without a leading number is refused; characters after the digits are ignored.
    if (errno != 0 || end == digits.c_str())
        return std::nullopt;
    return value;
}

std::optional<std::string> ReplyChallenge(std::string_view reply)
{
    const auto text = Between(reply, "<ChallengeCode>", "</ChallengeCode>");
    if (!text)
        return std::nullopt;
    return std::string(*text);
}

std::string ReplyCookies(std::string_view header)
{
    constexpr std::string_view kName = "Set-Cookie: ";
    std::string cookies;
    for (std::size_t line = 0; line < header.size();) {
        const std::size_t found = header.find("\r\n", line);
        const std::size_t end = found == std::string_view::npos ? header.size() : found;
        const std::string_view text = header.substr(line, end - line);
        // The match is exact, including case and the single space after the colon.
        if (text.starts_with(kName)) {
            const std::string_view value = text.substr(kName.size());
            // A value that would pass the limit is left out whole instead of being cut; a later,
            // shorter one may still fit.
            if (cookies.size() + value.size() <= kMostCookieBytes)
                cookies.append(value);
        }
        // Steps over the line break. On a last line without one, this lands past the end and stops
        // the loop.
        line = end + 2;
    }
    return cookies;
}

std::string BasicCredentials(std::string_view user, std::string_view password)
{
    std::string pair;
    pair.append(user).append(":").append(password);
    return devlink::Base64Encode(pair.data(), pair.size());
}

std::string DoorLoginRequest(std::string_view host, std::string_view body)
{
    std::string request = "POST /goform/login HTTP/1.1\r\nHost: ";
    request.append(host).append("\r\n").append(kCommonHeaders);
    request.append("User-Agent: -\r\nDNT: 1\r\nContent-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n");
    // The length is taken from the same body that is appended below, in bytes; the two must stay
    // in step or the receiver misjudges where the request ends.
    request.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    request.append("Connection: Keep-Alive\r\n\r\n").append(body);
    return request;
}

std::string DoorConfigRequest(std::string_view host, std::string_view credentials, std::string_view userAgentToken,
                              std::string_view body)
{
    std::string request = "POST /goform/config HTTP/1.1\r\nHost: ";
    request.append(host).append("\r\n").append(kCommonHeaders);
    request.append("User-Agent: VQ_").append(userAgentToken).append("\r\nDNT: 1\r\n");
    request.append("Authorization: Basic ").append(credentials).append("\r\n");
    request.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    // The empty line after the cookie closes the headers, so a new header has to go before it.
    request.append("Connection: Keep-Alive\r\nCookie: UserType=admin;\r\n\r\n").append(body);
    return request;
}

// Supplies the tail shared by both maintenance requests, including the empty line that ends the
// headers. Callers put the request line and their own headers in front and add no header after it.
std::string MaintenanceHeaders(std::string_view host, std::string_view credentials)
{
    std::string headers = "Accept-Language: zh-cn\r\nReferer: http://";
    headers.append(host).append("/Pages/oem.html\r\nIf-Modified-Since: 0\r\n");
    headers.append("Accept-Encoding: gzip, deflate\r\n");
    headers.append("User-Agent: VQ_OEM/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; InfoPath.2; .NET CLR "
                   "2.0.50727)\r\n");
    headers.append("Host: ").append(host).append("\r\nConnection: Keep-Alive\r\nAuthorization: Basic ");
    headers.append(credentials).append("\r\n\r\n");
    return headers;
}

std::string MaintenanceSetRequest(int automatic, std::string_view serverAddr, int serverPort, std::string_view host,
                                  std::string_view credentials)
{
    std::string request = "GET /goform/maintenance?cmd=set&update.viatype=2&upgrade.automatic=";
    request.append(std::to_string(automatic)).append("&upgrade.serverpath=");
    // The server path is the last query parameter, so the space that starts " HTTP/1.1" ends it.
    request.append(ServerPathForDevices(serverAddr, serverPort));
    request.append(" HTTP/1.1\r\nAccept: */*\r\n").append(MaintenanceHeaders(host, credentials));
    return request;
}

std::string MaintenanceRestartRequest(std::string_view host, std::string_view credentials)
{
    std::string request = "POST /goform/maintenance?cmd=set&restart=yes HTTP/1.1\r\nAccept: */*\r\n";
    return request.append(MaintenanceHeaders(host, credentials));
}

std::string ServerPathForDevices(std::string_view serverAddr, int serverPort)
{
    std::string path(serverAddr);
    return path.append(":").append(std::to_string(serverPort)).append("/");
}

}  // namespace fwpush
