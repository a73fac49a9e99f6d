#pragma once
// What the upgrade says to the devices' web interfaces and reads back: the
// login digest, the door stations' login and configuration requests, the
// cameras' maintenance requests, and the fields taken from the devices'
// replies. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace fwpush {

// The family codes the login digest is salted with.
inline constexpr std::string_view kQvk48FamilyCode = "QVK48XX";
inline constexpr std::string_view kDoorFamilyCode = "DSR5120";

// 32 lower-case hexadecimal digits of MD5 over
// "<challenge>:<family code><salt>:<password>", the challenge exactly as
// received.
std::string LoginDigest(std::string_view challenge, std::string_view familyCode, std::string_view salt,
                        std::string_view password);

// The text between "<ResCode>" and "</ResCode>" as a decimal number;
// nothing when the element is missing or does not hold a number.
std::optional<long> ReplyResCode(std::string_view reply);
// The text between "<ChallengeCode>" and "</ChallengeCode>"; nothing when
// missing.
std::optional<std::string> ReplyChallenge(std::string_view reply);
// The values of every "Set-Cookie: " line of a response header, each up to
// its CR LF, joined without separator, at most kMostCookieBytes in all: the
// values that would pass it are left out.
inline constexpr std::size_t kMostCookieBytes = 4096;
std::string ReplyCookies(std::string_view header);

// Standard Base64 of "user:password".
std::string BasicCredentials(std::string_view user, std::string_view password);

// The door station's login POST with `body`.
std::string DoorLoginRequest(std::string_view host, std::string_view body);
// The door station's configuration POST with `body`, Basic credentials and
// the User-Agent token.
std::string DoorConfigRequest(std::string_view host, std::string_view credentials, std::string_view userAgentToken,
                              std::string_view body);

// The header lines after the request line of the camera maintenance
// requests.
std::string MaintenanceHeaders(std::string_view host, std::string_view credentials);
// Tells the camera where to fetch its firmware ("<addr>:<port>/").
std::string MaintenanceSetRequest(int automatic, std::string_view serverAddr, int serverPort, std::string_view host,
                                  std::string_view credentials);
std::string MaintenanceRestartRequest(std::string_view host, std::string_view credentials);

// "<addr>:<port>/", where the devices fetch the firmware from.
std::string ServerPathForDevices(std::string_view serverAddr, int serverPort);

}  // namespace fwpush
