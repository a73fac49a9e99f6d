#pragma once
// The network side of the Client's update check, run by the update
// dialog's worker thread: the server's "version.txt" names the newest
// version and its file; the file is fetched over HTTPS (certificates
// checked) into the home's "download" folder together with its detached
// Ed25519 signature "<file>.sig", and counts only when that signature
// verifies against the public key file the settings name. No key is built
// in: without one the update check is off.
//
// The update launcher (Patchrun in the program folder) gets its marker and
// the verified file as two arguments.
//
// Any thread; one UpdateCheck per thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "wirelib/CurlSocket.h"

namespace client {

// [Update] of Data/config.ini: "server" (a host name with an optional
// path, no scheme) and "public key" (a PEM file of an Ed25519 public key,
// taken in the home when relative).
struct UpdateSettings {
    std::string server;
    std::filesystem::path publicKey;  // empty: updates are off
};
UpdateSettings ReadUpdateSettings(const std::filesystem::path& configIni);

// "version.txt": the version lies between the first "@" and the first "="
// after it, the file name between that "=" and the last "@". Nothing when
// either is missing or the name is not one plain file name.
struct UpdateOffer {
    std::string version;
    std::string fileName;
};
std::optional<UpdateOffer> ParseVersionText(const std::string& text);

// True when `signature` (64 bytes) is the Ed25519 signature of the file's
// bytes by the key in the PEM file; `why` says why not.
bool VerifyUpdateSignature(const std::filesystem::path& file, const std::string& signature,
                           const std::filesystem::path& publicKeyPem, std::string& why);

class UpdateCheck {
public:
    enum class Answer { Failed, UpToDate, Newer };

    // `caFile`: certificates to trust instead of the system's (tests).
    explicit UpdateCheck(std::string server, std::string caFile = {});

    // Reads version.txt and compares its version with `ownVersion`.
    Answer Check(const std::string& ownVersion, UpdateOffer& offer);
    // Fetches the offered file and its signature into `folder`; the file's
    // path, when both arrived whole with status 200.
    std::optional<std::filesystem::path> Download(const UpdateOffer& offer, const std::filesystem::path& folder,
                                                  CurlSocket::ProgressFunction progress);

private:
    std::string Url(const std::string& name) const;
    // A fresh handle with the certificate settings.
    bool Begin(CurlSocket& socket) const;

    std::string m_server;
    std::string m_caFile;
};

// The status of the last response in a header block (redirects' responses
// come first), or 0.
int LastHttpStatus(const std::string& header);
// Its Content-Length, or -1 when it has none.
long long LastContentLength(const std::string& header);

// Starts the update launcher with its marker and the file; false when it
// could not be started.
bool StartUpdateLauncher(const std::filesystem::path& programDir, const std::filesystem::path& file);

}  // namespace client
