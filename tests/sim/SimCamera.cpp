/*
 * Sorts each incoming connection by its opening bytes and plays the matching part of a simulated
 * camera. Serve reads the first line and passes it on as the start of the request, so the handlers
 * append to that text instead of reading afresh. Commands end in Answer, which changes m_state and
 * records the request in m_requests; a queued script may then replace the bytes sent, but not the
 * effect on the state. The state, the requests, the scripts and the RTSP stream are shared between
 * connections and the test under m_lock. Serve, ServeMctp and ServeEventChannel release it before
 * their slow socket work.
 */
#include "sim/SimCamera.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "sim/SimConnection.h"

namespace devsim {
namespace {

// Limits the bytes one read may add to a request, not the length of the whole request.
constexpr size_t kMaxRequest = 8192;
constexpr int kRequestTimeoutMs = 3000;
// Ends a held-open reply after 10 s, even when the client never closes.
constexpr int kHoldOpenMs = 10000;
constexpr int kEventPollMs = 10;
constexpr size_t kMaxKeepAlive = 1024;

// The '@'-separated integer fields of a parameter line.
std::vector<int> Fields(const std::string& line)
{
    // Empty fields are skipped, not stored as 0, so the later ones move up: "@1@@3@" gives {1, 3}.
    // Text that is no number gives 0. The '@' that ends a line adds no field.
    std::vector<int> out;
    size_t pos = 0;
    while ((pos = line.find('@', pos)) != std::string::npos) {
        ++pos;
        if (pos < line.size() && line[pos] != '@' && line[pos] != '\n')
            out.push_back(static_cast<int>(std::strtol(line.c_str() + pos, nullptr, 10)));
    }
    return out;
}

// A reply without a value line, for commands that only report success.
std::string Ok(const std::string& command)
{
    return "CMD:" + command + " MCTP/1.0 OK\nEND\n";
}

// Several callers pass the request's own command line, so the client gets it back as the first
// line of the reply.
std::string Plain(const std::string& commandLine, const std::string& params)
{
    return commandLine + "\n" + params + "\nEND\n";
}

std::string ErrorReply(const std::string& command)
{
    return "CMD:" + command + " MCTP/1.0 ERROR\nEND\n";
}

}  // namespace

void SimCamera::Serve(SimConnection& connection)
{
    // Has to come before ReadUntil, which would take the first bytes of a TLS handshake off the
    // socket.
    if (m_clock.TlsEnabled() && SimWebClock::StartsWithTls(connection.Fd(), kRequestTimeoutMs)) {
        m_clock.ServeTls(connection);
        return;
    }
    // ReadUntil cuts the text right after the newline and keeps any surplus in the connection, so
    // the handlers below can still read the rest of the request. The line keeps its ending, which
    // the RTSP test relies on.
    std::string first;
    if (!connection.ReadUntil("\n", kMaxRequest, kRequestTimeoutMs, first))
        return;
    if (first.rfind("CMD:", 0) == 0) {
        ServeMctp(connection, std::move(first));
    } else if (SimWebClock::IsClockRequest(first)) {
        m_clock.Serve(connection, first);
    } else if (first.rfind("TARVO CMD=ALARMOUT", 0) == 0) {
        ServeAlarmOut(connection, std::move(first));
    } else if (first.ends_with("RTSP/1.0\r\n")) {
        // The copied pointer keeps the stream alive for the whole session, even when SetRtspStream
        // replaces it meanwhile, and lets the lock go before the long Serve call. The count goes
        // up for connections answered with 404 too.
        std::shared_ptr<const SimRtspStream> stream;
        {
            std::lock_guard<std::mutex> g(m_lock);
            stream = m_rtsp;
            ++m_rtspConnections;
        }
        if (stream) {
            stream->Serve(connection, first);
        } else {
            // The result is not checked: the 404 goes out even when the headers stay incomplete
            // until the time-out.
            std::string header;
            connection.ReadUntil("\r\n\r\n", kMaxRequest, kRequestTimeoutMs, header);
            connection.Write("RTSP/1.0 404 Not Found\r\n\r\n");
        }
    }
}

void SimCamera::ServeMctp(SimConnection& connection, std::string request)
{
    // The terminator may begin with the newline that ended the first line: after "CMD:X\n" the
    // four bytes "END\n" complete it. A request that does not end in time gets no reply and is not
    // recorded.
    if (!request.ends_with("\nEND\n") &&
        !connection.ReadUntil("\nEND\n", kMaxRequest, kRequestTimeoutMs, request))
        return;
    // A log-in carries the session line; the keep-alive alone does not.
    if (request.rfind("CMD:ALIVE ", 0) == 0 && request.find("\n@") != std::string::npos) {
        // Log-ins and talk openings leave before the script queue is read below. ServeEventChannel
        // takes a script by itself; a talk or broadcast opening leaves the queue as it is.
        ServeEventChannel(connection, request);
        return;
    }
    if (request.rfind("CMD:TALK ", 0) == 0 || request.rfind("CMD:BROADCAST ", 0) == 0) {
        m_talk.ServeMctp(connection, request);
        return;
    }
    // Runs before a script is taken, so a request with a faulty scripted reply still changes the
    // state and is recorded. It must stay outside the lock below, because Answer locks the same
    // non-recursive mutex.
    const std::string reply = Answer(request);
    SimReplyScript script;
    {
        // Held only to take the script: a reply sent in pieces with pauses would otherwise block
        // the other connections and the test's calls.
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_scripts.empty()) {
            script = m_scripts.front();
            m_scripts.pop_front();
        }
    }
    connection.Write(script.raw ? *script.raw : reply, script.chunkBytes, script.chunkPauseMs);
    if (script.holdOpen)
        connection.WaitForClose(kHoldOpenMs);
}

void SimCamera::ServeEventChannel(SimConnection& connection, const std::string& login)
{
    // ServeMctp has checked that "\n@" is there, so the search cannot fail. The session line is
    // cut out from its '@' through its newline.
    const size_t at = login.find("\n@");
    const std::vector<int> f = Fields(login.substr(at + 1, login.find('\n', at + 1) - at));
    std::shared_ptr<SimPushChannels::Channel> channel;
    bool accept = false;
    std::optional<SimReplyScript> script;
    {
        // Taking the script, deciding and opening the channel form one step. The channel is open
        // before the answer is written, so a client that has read its answer can already be
        // reached by PushEvent.
        std::lock_guard<std::mutex> g(m_lock);
        m_requests.push_back(login);
        if (!m_scripts.empty()) {
            script = m_scripts.front();
            m_scripts.pop_front();
        }
        // A scripted answer leaves the channel open only with holdOpen.
        accept = !m_state.refuseEventLogin && (!script || script->holdOpen);
        if (accept)
            channel = m_eventChannels.Open();
    }
    // The channel code is the last field of the session line, with or without a closing '@';
    // without fields it is 0. Code 3 on an accepted log-in gives the value line "@0@3@1", on a
    // refused one "@0@3@0".
    const int channelCode = f.empty() ? 0 : f.back();
    const std::string answer = "CMD:ALIVE MCTP/1.0 OK\n@0@" + std::to_string(channelCode) + "@" +
                               (accept ? "1" : "0") + "\nEND\n";
    // A script without raw bytes still sends the normal answer, only in the script's pieces.
    const bool written =
        script ? connection.Write(script->raw.value_or(answer), script->chunkBytes, script->chunkPauseMs)
               : connection.Write(answer);
    if (!accept)
        return;
    // The channel was opened before the answer, so a failed write has to take it back here; Serve
    // below is not reached.
    if (!written) {
        m_eventChannels.Close(channel);
        return;
    }
    m_eventChannels.Serve(connection, channel, kEventPollMs, kMaxKeepAlive, kRequestTimeoutMs);
}

// The first line has been read with its line end, so the read below fetches the CHANNEL line.
void SimCamera::ServeAlarmOut(SimConnection& connection, std::string request)
{
    // "TARVO CMD=ALARMOUT STATE=<0|1>\r\nCHANNEL=<n>\r\n"
    if (!connection.ReadUntil("\r\n", kMaxRequest, kRequestTimeoutMs, request))
        return;
    const size_t state = request.find("STATE=");
    const size_t channel = request.find("CHANNEL=");
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_requests.push_back(request);
        if (state == std::string::npos || channel == std::string::npos) {
            connection.Write("TARVO/1.0 400 Bad Request\r\n\r\n");
            return;
        }
        // The offsets 8 and 6 are the lengths of "CHANNEL=" and "STATE=". A state that does not
        // begin with '1' switches the output off.
        m_state.alarmOutputs[std::atoi(request.c_str() + channel + 8)] =
            request[state + 6] == '1' ? 1 : 0;
    }
    connection.Write("TARVO/1.0 200 OK\r\n\r\n");
}

// Splits the request into its command line and the parameter lines before "END", then takes the
// first branch whose name and field count fit. The lock is held from the recording of the request
// to the finished reply, so two commands cannot mix their changes. Requests that end in an error
// are recorded too.
std::string SimCamera::Answer(const std::string& request)
{
    std::istringstream in(request);
    std::string commandLine;
    std::getline(in, commandLine);
    std::vector<std::string> params;
    for (std::string line; std::getline(in, line) && line != "END";)
        params.push_back(line);

    std::lock_guard<std::mutex> g(m_lock);
    m_requests.push_back(request);
    if (commandLine.rfind("CMD:", 0) != 0)
        return ErrorReply("UNKNOWN");
    // For "CMD:MD MCTP/1.0" the space is at 6, so two characters from position 4 give "MD".
    // Without a space the rest of the line is the name.
    const std::string command = commandLine.substr(4, commandLine.find(' ') - 4);
    // Only the first parameter line is split here; the MD set operation goes through all the lines
    // itself.
    const std::vector<int> f = params.empty() ? std::vector<int>{} : Fields(params[0]);
    SimCameraState& s = m_state;

    if (command == "VCTRL" && f.size() >= 5) {
        const int op = f[0], channel = f[1];
        if (op == 1) {
            // A channel that was never set is created here with zeros and answered so.
            const auto& v = s.picture[channel];
            return Plain(commandLine, "@1@" + std::to_string(channel) + "@" + std::to_string(v[0]) +
                                          "@" + std::to_string(v[1]) + "@" +
                                          std::to_string(v[2]) + "@");
        }
        // Operations other than 1 all store the three values; the operation number is kept so that
        // a test can tell them apart.
        s.picture[channel] = {f[2], f[3], f[4]};
        s.lastPictureOperation[channel] = op;
        return Plain(commandLine, "@" + std::to_string(op) + "@" + std::to_string(channel) + "@1@");
    }
    if (command == "ALARM" && f.size() >= 3) {
        s.stoppedAlarms.push_back({f[1], f[2]});
        return Plain(commandLine, "@1@" + std::to_string(f[1]) + "@1");
    }
    if (command == "MD" && f.size() >= 8) {
        const int op = f[0], channel = f[1];
        const std::string ch = std::to_string(channel);
        // Operation 2 lists the regions, 1 sets them, 3 switches detection on and 4 off. The
        // regions are one set for the whole camera: the channel is echoed but does not select
        // them. Detection is kept by channel.
        if (op == 2) {
            std::string reply = commandLine + "\n";
            for (int r = 0; r < 16; ++r) {
                const SimMotionRegion& m = s.regions[static_cast<size_t>(r)];
                reply += "@2@" + ch + "@" + std::to_string(r) + "@" + std::to_string(m.flag);
                for (int v : m.rect)
                    reply += "@" + std::to_string(v);
                reply += "\n";
            }
            return reply + "END\n";
        }
        if (op == 1) {
            for (const std::string& line : params) {
                const std::vector<int> r = Fields(line);
                // "@1@0@3@1@10@20@30@40" sets region 3 to flag 1 and the rectangle 10, 20, 30, 40.
                // Lines that are too short or name a region outside 0 to 15 are skipped, and the
                // reply still reports success.
                if (r.size() >= 8 && r[2] >= 0 && r[2] < 16)
                    s.regions[static_cast<size_t>(r[2])] = {r[3], {r[4], r[5], r[6], r[7]}};
            }
        } else if (op == 3 || op == 4) {
            s.motionDetection[channel] = op == 3;
        } else {
            return ErrorReply(command);
        }
        return Plain(commandLine, "@" + std::to_string(op) + "@" + ch + "@1@0@0@0@0@0");
    }
    if (command == "PTZ" && f.size() >= 3) {
        s.ptzCommands.push_back({f[0], f[1], f[2]});
        // The reply carries the command number back, except for command 22, which is answered with
        // the zoom step from the state.
        const int number = f[1] == 22 ? s.zoomStep : f[1];
        return "CMD:PTZ MCTP/1.0 OK\n@" + std::to_string(number) + "\nEND\n";
    }
    // The first field picks the target: 1 stores the fields as the cover command, other values as
    // the positioning command.
    if (command == "PTZ-ADV" && !f.empty()) {
        (f[0] == 1 ? s.cover : s.position3D) = f;
        return Ok(command);
    }
    // The first character of the line, the '@' before the address, is dropped. A line with nothing
    // after it falls through to the error reply.
    if (command == "SETMAC" && !params.empty() && params[0].size() > 1) {
        s.mac = params[0].substr(1);
        return Ok(command);
    }
    if (command == "DOORSTATE" && f.size() >= 6) {
        // @1@0@0@0@0@0@ reads the door; @2@0@lock@0@0@0@ locks or unlocks it.
        if (f[0] == 2)
            s.doorLocked = f[2] != 0 ? 1 : 0;
        else if (f[0] != 1)
            return ErrorReply(command);
        // The lock state comes before the open state: after locking a closed door the line is
        // "@2@0@1@0@1@0@".
        return Plain("CMD:DOORSTATE MCTP/1.0 OK", "@" + std::to_string(f[0]) + "@0@" + std::to_string(s.doorLocked) +
                                                      "@" + std::to_string(s.doorOpen) + "@1@0@");
    }
    // Both commands share one form: a first field other than 0 switches the output on, and the
    // reply gives the new state.
    if ((command == "RING" || command == "POWER") && f.size() >= 4) {
        int& output = command == "RING" ? s.siren : s.power;
        output = f[0] != 0 ? 1 : 0;
        return Plain("CMD:" + command + " MCTP/1.0 OK", "@" + std::to_string(output) + "@0@1@0@");
    }
    if (command == "CLEANMAC") {
        s.mac.clear();
        return Ok(command);
    }
    if (command == "CLEANCORRECTDATA" || command == "CHECKCORRECTDATA" ||
        command == "EXPORTCORRECTDATA" || command == "CHECKZOOMW" || command == "CHECKZOOMT") {
        ++s.serviceCommands[command];
        return Ok(command);
    }
    // Also reached by known commands with too few fields.
    return ErrorReply(command);
}

SimCameraState SimCamera::State() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_state;
}

void SimCamera::SetState(const SimCameraState& state)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_state = state;
}

std::vector<std::string> SimCamera::Requests() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests;
}

void SimCamera::ClearRequests()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_requests.clear();
}

// Scripts are used up in the order they were queued, one for each request or event log-in.
void SimCamera::ScriptReply(const SimReplyScript& script)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_scripts.push_back(script);
}

int SimCamera::PushEvent(const std::string& bytes, bool closeAfter)
{
    return m_eventChannels.Push(bytes, closeAfter);
}

int SimCamera::EventChannels() const
{
    return m_eventChannels.Count();
}

int SimCamera::KeepAlives() const
{
    return m_eventChannels.KeepAlives();
}

std::string SimCamera::MotionBlock(const std::vector<std::array<int, 6>>& regions)
{
    std::string block = "CMD:MD MCTP/1.0 CS\n";
    // An entry has the region first, the line has the active flag first: {3, 1, 10, 20, 30, 40}
    // becomes "@1@1@3@0@10@20@30@40".
    for (const auto& r : regions) {
        block += "@1@" + std::to_string(r[1]) + "@" + std::to_string(r[0]) + "@0";
        for (size_t i = 2; i < 6; ++i)
            block += "@" + std::to_string(r[i]);
        block += "\n";
    }
    return block + "END\n";
}

std::string SimCamera::AlarmBlock(int type, int value)
{
    return "CMD:ALARM MCTP/1.0 CS\n@" + std::to_string(type) + "@" + std::to_string(value) +
           "\nEND\n";
}

int SimCamera::RtspConnections() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_rtspConnections;
}

void SimCamera::SetRtspStream(std::shared_ptr<const SimRtspStream> stream)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_rtsp = std::move(stream);
}

std::unique_ptr<SimCamera> SimCamera::FromEnvironment()
{
    auto camera = std::make_unique<SimCamera>();
    if (const char* path = std::getenv("DEVSIM_CAMERA_STREAM")) {
        SimRtspOptions options;
        if (const char* fps = std::getenv("DEVSIM_CAMERA_FPS"))
            options.frameRate = std::atoi(fps);
        if (const char* log = std::getenv("DEVSIM_CAMERA_SEND_LOG"))
            options.sendLog = log;
        // "<units>:<ms>": the RTP clock set by ms once that many units went out.
        if (const char* step = std::getenv("DEVSIM_CAMERA_CLOCK_STEP")) {
            unsigned after = 0;
            int ms = 0;
            // Both numbers must be read; otherwise the options keep their defaults and the clock
            // is not stepped.
            if (std::sscanf(step, "%u:%d", &after, &ms) == 2) {
                options.clockStepAfter = after;
                options.clockStepMs = ms;
            }
        }
        camera->SetRtspStream(SimRtspStream::Load(path, options));
    }
    const char* certificate = std::getenv("DEVSIM_CAMERA_TLS_CERT");
    const char* key = std::getenv("DEVSIM_CAMERA_TLS_KEY");
    // TLS is tried only with both files named. A failure is reported and the camera still starts.
    if (certificate && key && !camera->WebClock().EnableTls(certificate, key))
        std::fprintf(stderr, "devsim: the camera's certificate %s cannot be used\n", certificate);
    if (const char* offset = std::getenv("DEVSIM_CAMERA_CLOCK_OFFSET"))
        camera->WebClock().SetOffset(std::atol(offset));
    if (const char* status = std::getenv("DEVSIM_CAMERA_CLOCK_STATUS")) {
        SimClockReply reply;
        if (std::string(status) == "silent")
            reply.silent = true;
        else
            reply.status = status;
        camera->WebClock().SetReply(reply);
    }
    return camera;
}

}  // namespace devsim
