#pragma once
// The firmware upgrade of a simulated camera or door station over its web
// interface, as the upgrade tool drives it. When told a server path
// ("addr:port/") and then to restart, the device fetches
// "http://<path><firmware name>" itself and keeps the SHA-256 of what it
// got. Requests come over plain HTTP or, once a certificate is given, over
// HTTPS (told apart by the first byte of the connection); the firmware is
// fetched over plain HTTP either way.
//
// - "QVK48" camera: "GET /goform/login?cmd=login&user=admin&type=0" answers
//   a challenge; with "&authcode=" the digest over
//   "<challenge>:QVK48XX<salt>:<password>" logs in and sets a cookie;
//   "POST /goform/config" (cmd=set&P6767=1&P192=<path>) and
//   "GET /goform/config?cmd=reboot" answer <ResCode>.
// - Camera: "GET /goform/maintenance?cmd=set&...&upgrade.serverpath=<path>"
//   with Basic credentials answers "200 OK" and a second header block
//   ("401 Unauthorized" for wrong ones); "POST ...&restart=yes" restarts.
// - Door station: "POST /goform/login" (challenge, then digest with
//   DSR5120) and "POST /goform/config" with Basic credentials and the
//   User-Agent token: cmd=set&P192=<path>&P6767=1, then cmd=reboot.
//
// Scripted refusals: another status line than "200 OK", silence after the
// first header block, a result code other than 0. Any thread.

#include <mutex>
#include <string>
#include <vector>

#include <openssl/ssl.h>

#include "sim/SimDevice.h"

namespace devsim {

class SimWebUpgrade : public SimDevice {
public:
    enum class Family { Qvk48Camera,
                        Camera,
                        Door };

    struct Script {
        std::string user = "admin";
        std::string password = "tvkor";
        std::string salt;            // of the login digest
        std::string userAgentToken;  // door stations: "VQ_" + this
        std::string challenge = "c0ffee42";
        std::string firmwareName = "firmware.bin";
        std::string status = "200 OK";  // of the replies that succeed
        bool silentAfterOk = false;     // camera: no second header block
        int resCode = 0;                // of configuration replies
    };

    SimWebUpgrade(Family family, Script script);
    ~SimWebUpgrade() override;
    SimWebUpgrade(const SimWebUpgrade&) = delete;
    SimWebUpgrade& operator=(const SimWebUpgrade&) = delete;

    // Serves HTTPS with the PEM certificate (chain) and key as well; false
    // when they cannot be loaded. Called before the device serves.
    bool EnableTls(const std::string& certificateFile, const std::string& keyFile);
    void Serve(SimConnection& connection) override;
    const char* Kind() const override;

    // What the device was told and did.
    std::string ServerPath() const;
    int Restarts() const;
    bool LoggedIn() const;
    std::vector<std::string> CookiesSeen() const;  // Cookie header of each config request
    std::string FirmwareSha256() const;            // of the fetched firmware; empty: none
    std::string LastBasicCredentials() const;
    int TlsConnections() const;  // handshakes that succeeded

private:
    struct Request {
        std::string line, target, headers, body;
    };
    std::string Header(const Request& request, const std::string& name) const;
    bool BasicOk(const Request& request);
    void ServeQvk48(SimConnection& connection, const Request& request);
    void ServeCamera(SimConnection& connection, const Request& request);
    void ServeDoor(SimConnection& connection, const Request& request);
    void Restart();
    std::string Digest(const char* familyCode) const;

    const Family m_family;
    const Script m_script;
    SSL_CTX* m_tls = nullptr;
    mutable std::mutex m_lock;  // guards the members below
    std::string m_serverPath;
    int m_restarts = 0;
    bool m_loggedIn = false;
    std::vector<std::string> m_cookies;
    std::string m_sha256;
    std::string m_basic;
    int m_tlsConnections = 0;
};

}  // namespace devsim
