#include "client/starters/UpdateCheck.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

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
    for (unsigned char c : server)
        if (c <= 0x20 || c == 0x7F || c == '#' || c == '?' || c == '\\' || c == '@') return false;
    return true;
}

}  // namespace

UpdateSettings ReadUpdateSettings(const fs::path& configIni)
{
    UpdateSettings settings;
    settings.server = GetPrivateProfileString("Update", "server", "", configIni);
    const std::string key = GetPrivateProfileString("Update", "public key", "", configIni);
    if (!key.empty()) {
        settings.publicKey = key;
        if (settings.publicKey.is_relative()) settings.publicKey = tarvo::paths::Home() / settings.publicKey;
    }
    return settings;
}

std::optional<UpdateOffer> ParseVersionText(const std::string& text)
{
    const std::size_t at = text.find('@');
    if (at == std::string::npos) return std::nullopt;
    const std::size_t eq = text.find('=', at + 1);
    const std::size_t last = text.rfind('@');
    if (eq == std::string::npos || last == std::string::npos || last <= eq) return std::nullopt;
    UpdateOffer offer{text.substr(at + 1, eq - at - 1), text.substr(eq + 1, last - eq - 1)};
    if (!PlainFileName(offer.fileName)) return std::nullopt;
    return offer;
}

bool VerifyUpdateSignature(const fs::path& file, const std::string& signature, const fs::path& publicKeyPem,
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
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
        why = "the public key is no Ed25519 key";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        why = "the file cannot be read";
        return false;
    }
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        why = "the check could not be set up";
        return false;
    }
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
        if (line.rfind("HTTP/", 0) != 0) continue;
        const std::size_t blank = line.find(' ');
        status = blank == std::string::npos ? 0 : std::atoi(line.c_str() + blank + 1);
    }
    return status;
}

long long LastContentLength(const std::string& header)
{
    long long length = -1;
    std::istringstream lines(header);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("HTTP/", 0) == 0) length = -1;  // a new response
        static const std::string kName = "content-length:";
        if (line.size() <= kName.size()) continue;
        bool match = true;
        for (std::size_t i = 0; i < kName.size() && match; ++i)
            match = std::tolower(static_cast<unsigned char>(line[i])) == kName[i];
        if (match) length = std::atoll(line.c_str() + kName.size());
    }
    return length;
}

UpdateCheck::UpdateCheck(std::string server, std::string caFile)
    : m_server(std::move(server)), m_caFile(std::move(caFile))
{
}

std::string UpdateCheck::Url(const std::string& name) const { return "https://" + m_server + "/" + name; }

bool UpdateCheck::Begin(CurlSocket& socket) const
{
    if (!socket.easyInit()) return false;
    if (!m_caFile.empty()) socket.easySetopt(CURLOPT_CAINFO, m_caFile.c_str());
    socket.easySetopt(CURLOPT_PROTOCOLS_STR, "https");
    socket.easySetopt(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    return true;
}

UpdateCheck::Answer UpdateCheck::Check(const std::string& ownVersion, UpdateOffer& offer)
{
    if (!PlainServer(m_server)) {
        Log("Update: the server address \"%s\" is not a host name with a path", m_server.c_str());
        return Answer::Failed;
    }
    CurlSocket socket(false);
    if (!Begin(socket)) return Answer::Failed;
    const bool fetched = socket.easyPerform(Url("version.txt").c_str());
    const int status = LastHttpStatus(socket.getResponseHeader());
    if (!fetched || status != 200) {
        Log("Update: version.txt could not be read (result %d, status %d)", int(socket.getLastError()), status);
        return Answer::Failed;
    }
    const std::optional<UpdateOffer> parsed = ParseVersionText(socket.getResponseBody());
    if (!parsed) {
        Log("Update: version.txt names no version and file");
        return Answer::Failed;
    }
    offer = *parsed;
    return tarvo::store::CompareDottedQuad(offer.version, ownVersion) > 0 ? Answer::Newer : Answer::UpToDate;
}

std::optional<fs::path> UpdateCheck::Download(const UpdateOffer& offer, const fs::path& folder,
                                              CurlSocket::ProgressFunction progress)
{
    if (!PlainServer(m_server) || !PlainFileName(offer.fileName)) return std::nullopt;
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path target = folder / offer.fileName;
    const fs::path signature = folder / (offer.fileName + ".sig");
    fs::remove(signature, ec);
    CurlSocket socket(false);
    if (!Begin(socket)) return std::nullopt;
    socket.easySetopt(CURLOPT_NOPROGRESS, 0L);
    socket.setProgressFunction(progress);
    const bool fetched = socket.easyPerform(Url(offer.fileName).c_str(), target.c_str());
    const int status = LastHttpStatus(socket.getResponseHeader());
    const long long expected = LastContentLength(socket.getResponseHeader());
    const auto size = fs::file_size(target, ec);
    if (!fetched || status != 200 || ec || (expected >= 0 && static_cast<long long>(size) != expected)) {
        Log("Update: %s did not arrive whole (result %d, status %d)", offer.fileName.c_str(),
            int(socket.getLastError()), status);
        fs::remove(target, ec);
        return std::nullopt;
    }
    CurlSocket sigSocket(false);
    if (!Begin(sigSocket)) return std::nullopt;
    const bool sigFetched = sigSocket.easyPerform(Url(offer.fileName + ".sig").c_str());
    if (!sigFetched || LastHttpStatus(sigSocket.getResponseHeader()) != 200 ||
        sigSocket.getResponseBody().size() != kSignatureSize) {
        Log("Update: %s.sig could not be read", offer.fileName.c_str());
        fs::remove(target, ec);
        return std::nullopt;
    }
    std::ofstream(signature, std::ios::binary | std::ios::trunc) << sigSocket.getResponseBody();
    return target;
}

bool StartUpdateLauncher(const fs::path& programDir, const fs::path& file)
{
    const fs::path launcher = programDir / kLauncher;
    Log("start update cmd:%s %s %s", launcher.c_str(), kLauncherMarker, file.c_str());
    return QProcess::startDetached(QString::fromStdString(launcher.string()),
                                   {QString::fromLatin1(kLauncherMarker), QString::fromStdString(file.string())},
                                   QString::fromStdString(programDir.string()));
}

}  // namespace client
