/*
 * Walks a snapshot of device rows one at a time, tells each device over its web interface where
 * the firmware is served, and then sends it a restart request in a second exchange. Camera
 * maintenance and door stations go over a raw socket with Basic credentials, while the QVK48 path
 * goes through curl with a login cookie. CheckLogin gets that cookie and stores it by MAC in the
 * CookieMap, so it has to run before RunQvk48Upgrade, which otherwise sends its requests without
 * one. A failed step logs a line or calls back, and the loop moves on to the next row.
 */
#include "fwpush/app/UpgradeWorkers.h"

#include <chrono>
#include <memory>
#include <thread>

#include "fwpush/app/DeviceListing.h"
#include "fwpush/app/FwpushSettings.h"
#include "fwpush/app/UpgradeRequests.h"
#include "fwpush/slogger/Logger.h"
#include "log/Log.h"
#include "wirelib/CVQWirelib.h"
#include "wirelib/CurlSocket.h"

namespace fwpush {

namespace {

constexpr int kReplyBytes = 4096;

// "%s(%s):" of address and MAC with the message after it.
std::string DeviceLine(const UpgradeRow& row, const std::string& text)
{
    // Address and MAC are escaped here, but `text` is appended as it is, so callers must pass a
    // message without control characters.
    return EscapeForLog(row.address) + "(" + EscapeForLog(row.mac) + "):" + text;
}

// Fills the first "%s" of `format` with each of `fields` in turn.
std::string Fill(std::string format, std::initializer_list<std::string> fields)
{
    // The search goes on behind each inserted field, so a "%s" inside a field is not filled by the
    // next one: "%s(%s)" with "a%s" and "b" gives "a%s(b)".
    std::size_t at = 0;
    for (const std::string& field : fields) {
        at = format.find("%s", at);
        // Fields beyond the last "%s" are dropped; with too few fields the remaining "%s" stay in
        // the text.
        if (at == std::string::npos)
            break;
        format.replace(at, 2, field);
        at += field.size();
    }
    return format;
}

std::unique_ptr<CVQWirelib> Connect(const UpgradeRow& row, const UpgradeContext& context, bool* created = nullptr)
{
    // Any flag other than 1 becomes 0, so just the value 1 asks for TLS.
    auto socket = std::make_unique<CVQWirelib>(row.flag == 1 ? 1 : 0);
    // timeoutMs must not be negative, as the cast to an unsigned type would turn it into a huge
    // wait.
    const auto t = static_cast<unsigned long>(context.timeoutMs);
    const bool made = socket->Create(row.address.c_str(), row.port, t, t, t) != 0;
    if (created)
        *created = made;
    if (!made || !socket->Connect())
        return nullptr;
    return socket;
}

bool Send(CVQWirelib& socket, const std::string& data, const UpgradeContext& context)
{
    return socket.SendFull(data.data(), int(data.size()), context.timeoutMs) != 0;
}

// One XML reply; empty on failure.
std::optional<std::string> ReadXml(CVQWirelib& socket)
{
    std::string buffer(kReplyBytes, '\0');
    int count = 0;
    if (!socket.RecvFullXML(buffer.data(), int(buffer.size()), count))
        return std::nullopt;
    // The count is clamped to 0..4096 before the cast: -1 would otherwise become an enormous size,
    // and a count above the buffer would append zero bytes to the reply.
    buffer.resize(std::size_t(std::max(0, std::min(count, kReplyBytes))));
    return buffer;
}

// Works as ReadXml does, with the socket's HTTP receive call. RunCameraMaintenance calls it twice
// on one connection, once for each header block.
std::optional<std::string> ReadHttp(CVQWirelib& socket)
{
    std::string buffer(kReplyBytes, '\0');
    int count = 0;
    if (!socket.RecvFullHttp(buffer.data(), int(buffer.size()), count))
        return std::nullopt;
    buffer.resize(std::size_t(std::max(0, std::min(count, kReplyBytes))));
    return buffer;
}

// Looks through the whole reply, header and body, and is case-sensitive.
bool Contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

void Pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Credentials go whole; a user or password no request can carry (a
// control byte, which would break the request, or more than 255 bytes) is
// refused with a log line instead of being cut or blanked.
constexpr std::size_t kMaxCredential = 255;
bool UsableCredentials(const UpgradeRow& row)
{
    const auto clean = [](const std::string& text, std::size_t most) {
        if (text.size() > most)
            return false;
        // The unsigned type matters: with a signed char, bytes from 0x80 up, as in UTF-8 names,
        // would be negative and count as control bytes.
        for (unsigned char c : text) {
            if (c < 0x20 || c == 0x7F)
                return false;
        }
        return true;
    };
    return clean(row.user, kMaxCredential) && clean(row.password, kMaxCredential);
}

// The workers call this after the restart request has gone out, so the log has a hash just for
// devices that got through every step. An unknown hash writes no line.
void LogSha(const UpgradeRow& row, const UpgradeContext& context, const UpgradeTexts& texts)
{
    if (!context.firmwareSha256.empty())
        context.log(FirmwareShaLine(texts.firmwareSha, row, context.firmwareSha256));
}

std::string Scheme(const UpgradeRow& row)
{
    return row.flag == 1 ? "https" : "http";
}

// Has to follow every easyInit and come before easyPerform, as it sets the roots, time-out and
// stop flag of the coming request.
void PrepareCurl(CurlSocket& curl, const UpgradeContext& context)
{
    if (!context.caFile.empty())
        curl.easySetopt(CURLOPT_CAINFO, context.caFile.c_str());
    // libcurl's time-out covers the whole transfer, connecting included, so it gets twice the time
    // of a single socket step: 3000 ms becomes 6000 ms.
    curl.easySetopt(CURLOPT_TIMEOUT_MS, long(context.timeoutMs) * 2);
    // The program's end cuts a request short instead of waiting for its time-out.
    if (context.stop)
        curl.setAbortFlag(context.stop);
}

}  // namespace

std::string FirmwareShaLine(const std::string& format, const UpgradeRow& row, const std::string& sha256)
{
    return Fill(format, {EscapeForLog(row.address), EscapeForLog(row.mac), sha256});
}

// A later login replaces the cookie of the same MAC. An empty cookie is stored too, and Has then
// reports true.
void CookieMap::Set(const std::string& mac, const std::string& cookie)
{
    std::lock_guard lock(m_lock);
    m_cookies[mac] = cookie;
}

// Returns a copy made under the lock, so the caller can use it while another thread changes the
// map. An unknown MAC and a stored empty cookie both give an empty string; Has tells them apart.
std::string CookieMap::Get(const std::string& mac) const
{
    std::lock_guard lock(m_lock);
    const auto it = m_cookies.find(mac);
    return it == m_cookies.end() ? std::string() : it->second;
}

bool CookieMap::Has(const std::string& mac) const
{
    std::lock_guard lock(m_lock);
    return m_cookies.count(mac) != 0;
}

void CookieMap::Clear()
{
    std::lock_guard lock(m_lock);
    m_cookies.clear();
}

// Takes two connections per camera: the first sets the firmware address and reads two header
// blocks, the second asks for the restart. The restart's reply is not read, so "restarting" means
// the request was sent, not that the camera confirmed it.
void RunCameraMaintenance(const std::vector<UpgradeRow>& rows, const UpgradeContext& context,
                          const UpgradeTexts& texts)
{
    for (const UpgradeRow& row : rows) {
        if (context.Stopped())
            return;
        if (!UsableCredentials(row)) {
            context.log(DeviceLine(row, texts.invalidAuth));
            continue;
        }
        const std::string credentials = BasicCredentials(row.user, row.password);
        // Basic credentials are merely Base64, so without TLS the password can be read on the
        // wire. The log says so and the work goes on.
        if (row.flag != 1)
            context.log(Fill(texts.plainBasic, {row.address, row.mac}));
        auto socket = Connect(row, context);
        if (!socket || !Send(*socket, MaintenanceSetRequest(context.automatic, context.serverAddr, context.serverPort, row.address, credentials),
                             context)) {
            context.log(DeviceLine(row, texts.connectFail));
            continue;
        }
        const auto reply = ReadHttp(*socket);
        if (!reply) {
            context.log(DeviceLine(row, texts.connectFail));
            continue;
        }
        if (!Contains(*reply, "200 OK")) {
            // A 401 goes to the callback with the displayed row number, not the list index; other
            // answers without "200 OK" become a log line.
            if (Contains(*reply, "401 Unauthorized"))
                context.refused(row.number);
            else
                context.log(DeviceLine(row, "no \"200 OK\""));
            continue;
        }
        // The camera answers the set request with two header blocks, and no restart is sent until
        // the second has arrived.
        if (!ReadHttp(*socket)) {
            context.log(DeviceLine(row, "no second header block"));
            continue;
        }
        // The new connection is opened before the assignment destroys the old socket, so both
        // exist for a moment.
        socket = Connect(row, context);
        if (!socket || !Send(*socket, MaintenanceRestartRequest(row.address, credentials), context)) {
            context.log(DeviceLine(row, texts.connectFail));
            continue;
        }
        LogSha(row, context, texts);
        context.log(DeviceLine(row, texts.restarting));
    }
}

// Sends the configuration, judges the reply, pauses, and sends the reboot over a new connection.
// The reboot's reply is not read.
void RunDoorUpgrade(const std::vector<UpgradeRow>& rows, const UpgradeContext& context, const UpgradeTexts& texts)
{
    for (const UpgradeRow& row : rows) {
        if (context.Stopped())
            return;
        // Tested per row rather than once, so that each skipped device gets its own line naming
        // the key and the settings file.
        if (context.userAgentToken.empty()) {
            context.log(Fill(texts.needSetting, {row.address, row.mac, "UserAgentToken", SettingsFile().string()}));
            continue;
        }
        if (!UsableCredentials(row)) {
            context.log(DeviceLine(row, texts.invalidAuth));
            continue;
        }
        const std::string credentials = BasicCredentials(row.user, row.password);
        if (row.flag != 1)
            context.log(Fill(texts.plainBasic, {row.address, row.mac}));
        const std::string body = "cmd=set&P192=" + ServerPathForDevices(context.serverAddr, context.serverPort) +
                                 "&P6767=1";
        auto socket = Connect(row, context);
        std::optional<std::string> reply;
        // The reply stays empty whether connecting, sending or reading failed, so one test below
        // covers the three.
        if (socket && Send(*socket, DoorConfigRequest(row.address, credentials, context.userAgentToken, body), context))
            reply = ReadXml(*socket);
        if (!reply) {
            context.log(DeviceLine(row, texts.connectFail));
            continue;
        }
        if (!Contains(*reply, "200 OK")) {
            context.log(DeviceLine(row, "no \"200 OK\""));
            continue;
        }
        // A reply without a result code counts as accepted here; just a code other than 0 is a
        // refusal. RunQvk48Upgrade is stricter.
        if (ReplyResCode(*reply).value_or(0) != 0) {
            context.log(DeviceLine(row, texts.invalidAuth));
            continue;
        }
        // Blocks this worker's thread; the stop flag is next looked at before the following row.
        Pause(context.restartPauseMs);
        socket = Connect(row, context);
        if (!socket || !Send(*socket, DoorConfigRequest(row.address, credentials, context.userAgentToken, "cmd=reboot"),
                             context)) {
            context.log(DeviceLine(row, texts.connectFail));
            continue;
        }
        LogSha(row, context, texts);
        context.log(DeviceLine(row, texts.restarting));
    }
}

// Posts the configuration, then asks for the reboot with a plain query, both under the same
// cookie. Unlike the socket paths it reads the reboot's reply too and reports a restart just when
// that carries code 0.
void RunQvk48Upgrade(const std::vector<UpgradeRow>& rows, const UpgradeContext& context, const UpgradeTexts& texts)
{
    for (const UpgradeRow& row : rows) {
        if (context.Stopped())
            return;
        const std::string base = Scheme(row) + "://" + row.address + ":" + std::to_string(row.port) + "/goform/config";
        const std::string body = "cmd=set&P6767=1&P192=" + ServerPathForDevices(context.serverAddr, context.serverPort);
        const std::string cookie = context.cookies ? context.cookies->Get(row.mac) : std::string();
        CurlSocket curl(false);
        if (!curl.easyInit()) {
            context.log(DeviceLine(row, texts.connectFail));
            continue;
        }
        PrepareCurl(curl, context);
        curl.easySetopt(CURLOPT_POST, 1L);
        // The size is set first because libcurl copies that many bytes as soon as it gets
        // COPYPOSTFIELDS.
        curl.easySetopt(CURLOPT_POSTFIELDSIZE, long(body.size()));
        curl.easySetopt(CURLOPT_COPYPOSTFIELDS, body.c_str());
        if (!cookie.empty())
            curl.easySetopt(CURLOPT_COOKIE, cookie.c_str());
        if (!curl.easyPerform(base.c_str())) {
            context.log(DeviceLine(row, texts.connectFail));
            continue;
        }
        // This compares an optional with 0, and an empty optional is unequal to it, so a reply
        // without a result code is a refusal as well.
        if (ReplyResCode(curl.getResponseBody()) != 0) {
            context.log(DeviceLine(row, texts.invalidAuth));
            continue;
        }
        curl.easyClean();
        Pause(context.restartPauseMs);
        if (!curl.easyInit()) {
            context.log(DeviceLine(row, texts.connectFail));
            continue;
        }
        // Options are set again after the second easyInit, this time without POST fields, as the
        // reboot command travels in the URL.
        PrepareCurl(curl, context);
        if (!cookie.empty())
            curl.easySetopt(CURLOPT_COOKIE, cookie.c_str());
        if (!curl.easyPerform((base + "?cmd=reboot").c_str())) {
            context.log(DeviceLine(row, texts.connectFail));
            continue;
        }
        if (ReplyResCode(curl.getResponseBody()) != 0) {
            context.log(DeviceLine(row, texts.invalidAuth));
            continue;
        }
        LogSha(row, context, texts);
        context.log(DeviceLine(row, texts.restarting));
    }
}

// Reports nothing for the excluded address or without a salt. A QVK48 row gets both results from
// one login; a door row gets User first, and Password just when User passed.
void CheckLogin(const UpgradeRow& row, int family, const UpgradeContext& context, const CheckResult& result)
{
    if (row.address == kExcludedAddress)
        return;
    if (context.digestSalt.empty()) {
        context.log(DeviceLine(row, " DigestSalt is not set, login not checked"));
        return;
    }
    if (family == kFamilyQvk48) {
        // These cameras are always logged in as "admin"; the user counts
        // as accepted once the login worked.
        const std::string base = Scheme(row) + "://" + row.address + ":" + std::to_string(row.port) +
                                 "/goform/login?cmd=login&user=admin";
        CurlSocket curl(false);
        bool passed = false;
        if (curl.easyInit()) {
            PrepareCurl(curl, context);
            std::optional<std::string> challenge;
            // The first request fetches the challenge; the second proves the password with a
            // digest over it, so the password itself is not sent.
            if (curl.easyPerform((base + "&type=0").c_str()) && ReplyResCode(curl.getResponseBody()) == 0)
                challenge = ReplyChallenge(curl.getResponseBody());
            if (challenge && curl.easyInit()) {
                PrepareCurl(curl, context);
                const std::string digest = LoginDigest(*challenge, kQvk48FamilyCode, context.digestSalt, row.password);
                if (curl.easyPerform((base + "&authcode=" + digest + "&type=0").c_str()) &&
                    ReplyResCode(curl.getResponseBody()) == 0) {
                    // The cookie comes from the header of the accepted login, and a failed check
                    // leaves an earlier cookie in place.
                    if (context.cookies)
                        context.cookies->Set(row.mac, ReplyCookies(curl.getResponseHeader()));
                    passed = true;
                }
            }
        }
        result(row.index, CheckStep::User, passed);
        result(row.index, CheckStep::Password, passed);
        return;
    }
    // Needed on this path because the row's user goes into the request body; the QVK48 path sends
    // "admin" instead.
    if (!UsableCredentials(row)) {
        context.log(DeviceLine(row, " unusable user or password, login not checked"));
        result(row.index, CheckStep::User, false);
        return;
    }
    // Opens a new connection on each call, and folds transport errors, a missing "200 OK" and a
    // nonzero result code into one empty result.
    const auto login = [&](const std::string& body) -> std::optional<std::string> {
        auto socket = Connect(row, context);
        if (!socket || !Send(*socket, DoorLoginRequest(row.address, body), context))
            return std::nullopt;
        auto reply = ReadXml(*socket);
        if (!reply || !Contains(*reply, "200 OK") || ReplyResCode(*reply).value_or(0) != 0)
            return std::nullopt;
        return reply;
    };
    const auto first = login("cmd=login&user=" + row.user + "&type=0");
    if (!first) {
        result(row.index, CheckStep::User, false);
        return;
    }
    result(row.index, CheckStep::User, true);
    // Without a challenge the digest is made over an empty one and still sent; the device's answer
    // to the second login then decides.
    const std::string digest =
        LoginDigest(ReplyChallenge(*first).value_or(std::string()), kDoorFamilyCode, context.digestSalt, row.password);
    result(row.index, CheckStep::Password,
           login("cmd=login&user=" + row.user + "&authcode=" + digest + "&type=0").has_value());
}

}  // namespace fwpush
