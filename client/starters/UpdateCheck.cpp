/*
 * Finds out whether the server offers a newer update, fetches it and hands it to the launcher.
 * Check reads the version list and its signature, verifies the signature over the raw bytes and
 * only then parses the text and compares versions. Download takes the resulting offer and accepts
 * the file only if size and digest match what the signed list states. Both go through Begin, which
 * restricts a transfer to HTTPS, and both judge the response by LastHttpStatus as well as by the
 * transfer's own result. StartUpdateLauncher is separate and checks nothing itself, so its file
 * should be a path that Download returned.
 */
#include "client/starters/UpdateCheck.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string_view>

#include "log/Log.h"
#include "paths/Paths.h"
#include "profile/Profile.h"
#include "store/CommonHelpers.h"

namespace client {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLauncher = "patchrun";
constexpr const char* kLauncherMarker = "ajgsc_jzc3153-";
constexpr std::size_t kSignatureSize = 64;
constexpr const char* kVersionFile = "version.txt";
constexpr curl_off_t kMaxVersionFileSize = 64 * 1024;

// The name is joined both to the URL and to the download folder, so separators and ".." are
// refused to keep the target inside that folder. The unsigned loop variable matters: bytes from
// 0x80 up, as in UTF-8 names, pass instead of counting as negative and so below 0x20.
bool PlainFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    return true;
}

// A host name with an optional path: no blanks, no scheme, nothing that
// would change what the URL names.
bool PlainServer(const std::string& server)
{
    if (server.empty() || server.size() > 1024 || server.find("://") != std::string::npos) return false;
    // Url appends "/" and the file name, so a "?" or "#" here would push that name out of the
    // path, and an "@" would turn the text before it into user information. A ":" passes, which
    // allows a port.
    for (unsigned char c : server)
        if (c <= 0x20 || c == 0x7F || c == '#' || c == '?' || c == '\\' || c == '@') return false;
    return true;
}

// A file name of the settings, taken in the home when relative.
fs::path HomeFile(const std::string& name)
{
    fs::path path(name);
    // An empty name stays empty instead of becoming the home folder, because an empty path has its
    // own meaning in UpdateSettings.
    if (!name.empty() && path.is_relative()) path = tarvo::paths::Home() / path;
    return path;
}

// "a.b.c.d" with each number at most 65535, as one comparable value.
std::optional<std::uint64_t> ReadVersion(std::string_view text)
{
    std::uint64_t value = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.') return std::nullopt;
            text.remove_prefix(1);
        }
        std::size_t digits = 0;
        std::uint32_t number = 0;
        // The loop stops as soon as the number exceeds 65535, so it never gets beyond 655359 and
        // cannot overflow, however many digits follow.
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && number <= 0xFFFF)
            number = number * 10 + static_cast<std::uint32_t>(text[digits++] - '0');
        if (digits == 0 || number > 0xFFFF) return std::nullopt;
        text.remove_prefix(digits);
        value = value << 16 | number;
    }
    // Anything behind the fourth number, such as a fifth part or a blank, makes the version
    // invalid.
    if (!text.empty()) return std::nullopt;
    return value;
}

// The value of the line "<key>=<value>" in `text`, or nothing.
std::optional<std::string> LineValue(const std::string& text, const std::string& key)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The longer-than-key test keeps the index in range, and the "=" must follow the key at
        // once, so "size2=5" does not answer for "size". The first matching line wins, and "size="
        // yields an empty value rather than nothing.
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=')
            return line.substr(key.size() + 1);
    }
    return std::nullopt;
}

// Accepts both letter cases; ParseVersionText lowers them afterwards.
bool HexDigest(const std::string& text)
{
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

UpdateSettings ReadUpdateSettings(const fs::path& configIni)
{
    UpdateSettings settings;
    settings.server = GetPrivateProfileString("Update", "server", "", configIni);
    settings.publicKey = HomeFile(GetPrivateProfileString("Update", "public key", "", configIni));
    settings.caFile = HomeFile(GetPrivateProfileString("Update", "CA file", "", configIni));
    return settings;
}

std::optional<UpdateOffer> ParseVersionText(const std::string& text)
{
    const std::size_t at = text.find('@');
    if (at == std::string::npos) return std::nullopt;
    const std::size_t eq = text.find('=', at + 1);
    const std::size_t last = text.rfind('@');
    if (eq == std::string::npos || last == std::string::npos || last <= eq) return std::nullopt;
    UpdateOffer offer;
    offer.version = text.substr(at + 1, eq - at - 1);
    offer.fileName = text.substr(eq + 1, last - eq - 1);
    if (!ReadVersion(offer.version) || !PlainFileName(offer.fileName)) return std::nullopt;
    const std::string fields = text.substr(last + 1);
    const std::optional<std::string> size = LineValue(fields, "size");
    const std::optional<std::string> sha256 = LineValue(fields, "sha256");
    // At most 19 digits are let through: the largest such number is below 2^64, so std::stoull
    // cannot throw.
    if (!size || size->empty() || size->size() > 19 ||
        !std::all_of(size->begin(), size->end(), [](char c) { return c >= '0' && c <= '9'; }) || !sha256 ||
        !HexDigest(*sha256))
        return std::nullopt;
    offer.size = std::stoull(*size);
    offer.sha256 = *sha256;
    // Download compares digests as plain strings, so letter case must not differ.
    std::transform(offer.sha256.begin(), offer.sha256.end(), offer.sha256.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return offer;
}

std::optional<int> CompareUpdateVersions(const std::string& a, const std::string& b)
{
    const std::optional<std::uint64_t> va = ReadVersion(a), vb = ReadVersion(b);
    if (!va || !vb) return std::nullopt;
    return *va > *vb ? 1 : *va < *vb ? -1
                                     : 0;
}

bool VerifyUpdateSignature(const std::string& data, const std::string& signature, const fs::path& publicKeyPem,
                           std::string& why)
{
    if (signature.size() != kSignatureSize) {
        why = "the signature is not 64 bytes";
        return false;
    }
    std::unique_ptr<FILE, decltype(&std::fclose)> keyFile(std::fopen(publicKeyPem.c_str(), "rb"), &std::fclose);
    if (!keyFile) {
        why = "the public key file cannot be read";
        return false;
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_PUBKEY(keyFile.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    // A PEM file can hold other kinds of public key, which are refused here before the check is
    // set up.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
        why = "the public key is no Ed25519 key";
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; for the same reason the data goes
    // into one EVP_DigestVerify call instead of being fed in pieces.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        why = "the check could not be set up";
        return false;
    }
    // Only 1 means a match; 0 and negative results are both treated as failure.
    if (EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                         reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
        why = "the signature does not match";
        return false;
    }
    return true;
}

int LastHttpStatus(const std::string& header)
{
    int status = 0;
    std::istringstream lines(header);
    for (std::string line; std::getline(lines, line);) {
        // Each status line overwrites the previous one, so "HTTP/1.1 302 Found" followed later by
        // "HTTP/1.1 200 OK" gives 200. A status line without a blank sets 0.
        if (line.rfind("HTTP/", 0) != 0) continue;
        const std::size_t blank = line.find(' ');
        status = blank == std::string::npos ? 0 : std::atoi(line.c_str() + blank + 1);
    }
    return status;
}

// Only the pointer to the flag is kept, so the flag must outlive this object.
UpdateCheck::UpdateCheck(UpdateSettings settings, const std::atomic<bool>* cancel)
    : m_settings(std::move(settings)), m_cancel(cancel)
{
}

std::string UpdateCheck::Url(const std::string& name) const { return "https://" + m_settings.server + "/" + name; }

// The redirect option is needed beside the first one, or a redirect could lead away from HTTPS.
// Without a CA file the default certificates stay in force.
bool UpdateCheck::Begin(CurlSocket& socket) const
{
    if (!socket.easyInit()) return false;
    if (!m_settings.caFile.empty()) socket.easySetopt(CURLOPT_CAINFO, m_settings.caFile.c_str());
    socket.easySetopt(CURLOPT_PROTOCOLS_STR, "https");
    socket.easySetopt(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    if (m_cancel) socket.setAbortFlag(m_cancel);
    return true;
}

std::optional<std::string> UpdateCheck::Fetch(const std::string& name, curl_off_t maxBytes) const
{
    CurlSocket socket(false);
    if (!Begin(socket)) return std::nullopt;
    socket.setMaxBodySize(maxBytes);
    const bool fetched = socket.easyPerform(Url(name).c_str());
    const int status = LastHttpStatus(socket.getResponseHeader());
    // The status is checked too, since a transfer can complete and still deliver an error page.
    if (!fetched || status != 200) {
        Log("Update: %s could not be read (result %d, status %d)", name.c_str(), int(socket.getLastError()), status);
        return std::nullopt;
    }
    return socket.getResponseBody();
}

UpdateCheck::Answer UpdateCheck::Check(const std::string& ownVersion, UpdateOffer& offer)
{
    if (!PlainServer(m_settings.server)) {
        Log("Update: the server address \"%s\" is not a host name with a path", m_settings.server.c_str());
        return Answer::Failed;
    }
    const std::optional<std::string> text = Fetch(kVersionFile, kMaxVersionFileSize);
    if (!text) return Answer::Failed;
    // The size limit equals the exact signature length; a shorter body is refused later by
    // VerifyUpdateSignature.
    const std::optional<std::string> signature = Fetch(std::string(kVersionFile) + ".sig", kSignatureSize);
    if (!signature) {
        Log("Update: %s is refused without its signature", kVersionFile);
        return Answer::Failed;
    }
    std::string why;
    if (!VerifyUpdateSignature(*text, *signature, m_settings.publicKey, why)) {
        Log("Update: %s is refused: %s", kVersionFile, why.c_str());
        return Answer::Failed;
    }
    const std::optional<UpdateOffer> parsed = ParseVersionText(*text);
    // An `ownVersion` that is not four numbers also ends in the Failed branch below, with the same
    // log line as an unreadable list.
    const std::optional<int> newer = parsed ? CompareUpdateVersions(parsed->version, ownVersion) : std::nullopt;
    if (!newer) {
        Log("Update: %s names no version, file, size and digest", kVersionFile);
        return Answer::Failed;
    }
    // Set before the size limit is tested, so an offer refused as too large is filled in as well.
    // An oversized file that is not newer still counts as UpToDate.
    offer = *parsed;
    if (*newer <= 0) {
        Log("Update: the server offers %s, not newer than %s", offer.version.c_str(), ownVersion.c_str());
        return Answer::UpToDate;
    }
    if (offer.size > kMaxUpdateSize) {
        Log("Update: %s of %llu bytes is refused: the limit is %llu bytes", offer.fileName.c_str(),
            static_cast<unsigned long long>(offer.size), static_cast<unsigned long long>(kMaxUpdateSize));
        return Answer::Failed;
    }
    return Answer::Newer;
}

std::optional<fs::path> UpdateCheck::Download(const UpdateOffer& offer, const fs::path& folder,
                                              CurlSocket::ProgressFunction progress)
{
    // The conditions are tested again because an offer can come from any caller, not only from
    // Check. The size limit also keeps the cast to curl_off_t below in range.
    if (!PlainServer(m_settings.server) || !PlainFileName(offer.fileName) || offer.size > kMaxUpdateSize)
        return std::nullopt;
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path target = folder / offer.fileName;
    CurlSocket socket(false);
    if (!Begin(socket)) return std::nullopt;
    // libcurl calls a progress function only when this option is 0.
    socket.easySetopt(CURLOPT_NOPROGRESS, 0L);
    socket.setProgressFunction(progress);
    // The signed size is the limit, so the server cannot send more than the list promised.
    socket.setMaxBodySize(static_cast<curl_off_t>(offer.size));
    // The file is written without execute permission and keeps it so
    // unless it is the one the signed list describes.
    const bool fetched = socket.easyPerform(Url(offer.fileName).c_str(), target.c_str());
    const int status = LastHttpStatus(socket.getResponseHeader());
    if (!fetched || status != 200) {
        Log("Update: %s did not arrive whole (result %d, status %d)", offer.fileName.c_str(),
            int(socket.getLastError()), status);
        return std::nullopt;
    }
    const auto size = fs::file_size(target, ec);
    const std::string sha256 = ec ? std::string() : tarvo::store::FileSha256(target.string());
    // An error while reading the size counts as a mismatch, and the refused file is removed.
    if (ec || size != offer.size || sha256 != offer.sha256) {
        Log("Update: %s is refused: it is not the file the signed list describes", offer.fileName.c_str());
        fs::remove(target, ec);
        return std::nullopt;
    }
    // Execute permission is added to the existing bits only after the digest has matched; if that
    // fails, the file is removed too.
    fs::permissions(target, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
    if (ec) {
        Log("Update: %s cannot be made executable: %s", offer.fileName.c_str(), ec.message().c_str());
        fs::remove(target, ec);
        return std::nullopt;
    }
    Log("Update: %s %s arrived and matches the signed list", offer.fileName.c_str(), offer.version.c_str());
    return target;
}

bool StartUpdateLauncher(const fs::path& programDir, const fs::path& file)
{
    const fs::path launcher = programDir / kLauncher;
    Log("start update cmd:%s %s %s", launcher.c_str(), kLauncherMarker, file.c_str());
    // The arguments go as a list without a shell, so blanks in the path need no quoting. The
    // launcher runs on independently in the program folder, and true says only that it started,
    // not that the update succeeded.
    return QProcess::startDetached(QString::fromStdString(launcher.string()),
                                   {QString::fromLatin1(kLauncherMarker), QString::fromStdString(file.string())},
                                   QString::fromStdString(programDir.string()));
}

}  // namespace client
