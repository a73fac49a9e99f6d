#pragma once
// A simulated entrance-guard server: the "/manager?action=" HTTP interface
// (one request per connection, plus the portrait upload and the data import
// that go on after their first reply) and the binary console channel
// ("DRXCONSOLE" headers) on the same port. Setters keep what they are sent
// so that the matching getters list it back; every request is recorded as
// received; scripted replies stand in for the server's answer to let tests
// see each refusal and broken reply. Every member is safe from any thread.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/SimDevice.h"

namespace devsim {

struct SimGuardUser {
    int id = 0;
    std::string password;  // plain
    int right = 0;
};

struct SimGuardDevice {
    int chan = 0;
    std::string json;  // the object as the client sent it
};

struct SimGuardState {
    std::map<std::string, SimGuardUser> users{{"admin", {1, "admin", 0}}};
    std::string cookie = "5A3C9E01";
    // Parameter runs ("k=v&k=v", without oper and time) written by each
    // setter, by the getter's action word.
    std::map<std::string, std::vector<std::string>> listings;
    std::string personSchedules;           // bytes of the 24-byte records
    std::map<int, std::string> portraits;  // by person number
    std::vector<SimGuardDevice> devices;
    int nextChan = 17;
    int nextPersonId = 12;
    std::map<int, int> doorLevels;     // by channel
    std::vector<int> logIds{5, 6};     // answered by the log synchronisation
    std::vector<std::string> imports;  // data blocks received
    int maxPersons = 3000;
    int adminRight = 2;
    int activeTime = 600;
    int loginDuration = 30;
};

// One request as received: the request line, the whole header block, and
// the bytes that followed it (a body, the import's data, an upload, or a
// binary command's header and body).
struct SimGuardRequest {
    std::string line;
    std::string header;
    std::string body;
};

// A scripted answer: the bytes sent instead of the server's reply to the
// next request (of `action` when given: an action word; "upload" for the
// portrait upload's second request, "import" for the reply after the
// import's data, "command" for the binary channel), after which the
// connection closes.
struct SimGuardScript {
    std::string action;
    std::string raw;
};

class SimEntranceGuard final : public SimDevice {
public:
    void Serve(SimConnection& connection) override;
    const char* Kind() const override { return "entrance-guard"; }

    SimGuardState State() const;
    void SetState(const SimGuardState& state);
    std::vector<SimGuardRequest> Requests() const;
    void ClearRequests();
    void ScriptReply(const SimGuardScript& script);

    // "HTTP/1.1 200 OK" with Content-Length and `body`.
    static std::string HttpReply(const std::string& body, const std::string& status = "200 OK");
    // A refusal: "Response=Error", "Message=<message>" and, when given,
    // "ErrorCode=<code>".
    static std::string Refusal(const std::string& message, const std::string& errorCode = "");

private:
    class Reader;

    void ServeHttp(Reader& reader, SimConnection& connection, std::string header);
    void ServeCommand(Reader& reader, SimConnection& connection);
    // The reply to one request; may read more from the connection.
    std::string Answer(Reader& reader, SimConnection& connection, const std::string& action,
                       const std::map<std::string, std::string>& params, const std::string& body,
                       const std::string& header);
    bool TakeScript(const std::string& action, std::string& raw);
    void Record(SimGuardRequest request);

    mutable std::mutex m_lock;  // guards every member below
    SimGuardState m_state;
    std::vector<SimGuardRequest> m_requests;
    std::deque<SimGuardScript> m_scripts;
};

}  // namespace devsim
