#pragma once
// The network side of the Client's update check, run by the update
// dialog's worker thread. The update server publishes, over HTTPS
// (certificates checked):
//
//   version.txt      "@<version>=<file>@" followed by the lines
//                    "size=<bytes>" and "sha256=<hex digest>" of the file;
//   version.txt.sig  the Ed25519 signature of version.txt's bytes (64 raw
//                    bytes), by the key whose public half the settings name;
//   <file>           the update, a program or script that installs itself.
//
// Only a signed version.txt counts, and only when its version is newer
// than the Client's and its file at most kMaxUpdateSize bytes. The file
// is fetched into the home's "download" folder, no further than its signed
// size, and made executable once its size and digest match. No key is
// built in: without one the update check is off.
//
// The update launcher (Patchrun in the program folder) gets its marker and
// the verified file as two arguments.
//
// Any thread; one UpdateCheck per thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "wirelib/CurlSocket.h"

namespace client {

// The largest update file taken.
constexpr std::uint64_t kMaxUpdateSize = std::uint64_t(1) << 30;

// [Update] of Data/config.ini: "server" (a host name with an optional
// path, no scheme), "public key" (a PEM file of an Ed25519 public key) and
// "CA file" (a PEM file of the certificates that the server's certificate
// is checked against instead of the system's); files are taken in the
// home when relative.
struct UpdateSettings {
    std::string server;
    std::filesystem::path publicKey;  // empty: updates are off
    std::filesystem::path caFile;     // empty: the system's certificates
};
UpdateSettings ReadUpdateSettings(const std::filesystem::path& configIni);

// version.txt: the version lies between the first "@" and the first "="
// after it, the file name between that "=" and the last "@"; the size and
// digest lines follow. Nothing when any is missing, the version is not
// four decimal numbers of at most 65535, the name is not one plain file
// name or the digest not 64 hexadecimal digits.
struct UpdateOffer {
    std::string version;
    std::string fileName;
    std::uint64_t size = 0;
    std::string sha256;  // lowercase
};
std::optional<UpdateOffer> ParseVersionText(const std::string& text);

// -1, 0 or 1 as version a is older than, equal to or newer than b, each
// four numbers of at most 65535 compared from the left; nothing when
// either is not such a version.
std::optional<int> CompareUpdateVersions(const std::string& a, const std::string& b);

// True when `signature` (64 bytes) is the Ed25519 signature of `data` by
// the key in the PEM file; `why` says why not.
bool VerifyUpdateSignature(const std::string& data, const std::string& signature,
                           const std::filesystem::path& publicKeyPem, std::string& why);

class UpdateCheck {
public:
    enum class Answer { Failed,
                        UpToDate,
                        Newer };

    // Once `*cancel` turns true, a transfer under way ends within about a
    // second and fails.
    explicit UpdateCheck(UpdateSettings settings, const std::atomic<bool>* cancel = nullptr);

    // Reads and verifies version.txt and compares its version with
    // `ownVersion`; `offer` is filled when the answer is not Failed.
    Answer Check(const std::string& ownVersion, UpdateOffer& offer);
    // Fetches the offered file into `folder`; its path, made executable,
    // when it arrived with status 200 and the offer's size and digest.
    std::optional<std::filesystem::path> Download(const UpdateOffer& offer, const std::filesystem::path& folder,
                                                  CurlSocket::ProgressFunction progress);

private:
    std::string Url(const std::string& name) const;
    // A fresh handle with the certificate settings.
    bool Begin(CurlSocket& socket) const;
    // The body of a file of at most `maxBytes` bytes; nothing (logged)
    // unless it arrived whole with status 200.
    std::optional<std::string> Fetch(const std::string& name, curl_off_t maxBytes) const;

    UpdateSettings m_settings;
    const std::atomic<bool>* m_cancel;
};

// The status of the last response in a header block (redirects' responses
// come first), or 0.
int LastHttpStatus(const std::string& header);

// Starts the update launcher with its marker and the file; false when it
// could not be started.
bool StartUpdateLauncher(const std::filesystem::path& programDir, const std::filesystem::path& file);

}  // namespace client
