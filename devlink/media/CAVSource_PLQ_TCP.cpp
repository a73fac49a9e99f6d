/*
 * Logs in to a recorder over its own TCP exchange and turns the framed messages that follow into
 * display, sound and record data. Run drives everything on the source thread: CreateSocket starts
 * a connect, Login finishes it and negotiates, then Receive takes messages until the stream is
 * lost, must end or is stopped. A loss or a failed login leads back to a new socket after a pause.
 * The stop flag and the socket are the state shared with the caller's thread, so the order in
 * which both sides touch them matters. Open must come before the thread starts if pictures are to
 * be shown.
 */
#include "media/CAVSource_PLQ_TCP.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <thread>

#include "core/DebugLog.h"
#include "core/LibraryFrame.h"
#include "media/Base64.h"
#include "media/CAVDisplay.h"
#include "sys/UniqueFd.h"

namespace devlink {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSliceMs = 100;
constexpr int kReceiveBuffer = 2097152;
// The largest frame is 1048563 payload bytes plus 4 for the start code, 1048567 in all, so the
// reserved buffer need not grow while receiving.
constexpr size_t kFrameBuffer = 1048576;
constexpr size_t kOpenerReply = 1500;
constexpr size_t kInitReplyLimit = 4096;
constexpr uint32_t kAudioBacklog = 3072;
// Five minutes without a good connection; Run then ends the open records instead of keeping them
// waiting for the stream.
constexpr auto kRecordOutage = std::chrono::milliseconds(300000);
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

}  // namespace

CAVSource_PLQ_TCP::CAVSource_PLQ_TCP(ClientContext& context) : CAVSource_PLQ_TCP(context, Options{}) {}

CAVSource_PLQ_TCP::CAVSource_PLQ_TCP(ClientContext& context, const Options& options)
    : CAVSource(context), m_options(options)
{
    m_context.sourceKind = 2;
}

std::unique_ptr<IClientSource> CAVSource_PLQ_TCP::Make(ClientContext& context)
{
    return std::make_unique<CAVSource_PLQ_TCP>(context);
}

// The source is stopped before Close, because Run uses the socket, display and payload that Close
// releases.
CAVSource_PLQ_TCP::~CAVSource_PLQ_TCP()
{
    if (IsRunning())
        Stop();
    Close();
}

int CAVSource_PLQ_TCP::Open()
{
    if (m_options.display) {
        m_display = std::make_unique<CAVDisplay>();
        m_display->Attach(&m_context);
    }
    return 1;
}

void CAVSource_PLQ_TCP::Close()
{
    CloseSocket();
    m_display.reset();
    m_payload.clear();
    m_payload.shrink_to_fit();
}

// The flag is set before the shutdown so that a receive woken by it finds the stop request and
// does not take the closed stream for a loss. Only the receiving side is shut, which leaves Run
// able to send its farewell.
int CAVSource_PLQ_TCP::Stop()
{
    m_stop = 1;
    {
        JMutexAutoLock lock(m_socketLock);
        if (m_socket)
            shutdown(m_socket.get(), SHUT_RD);
    }
    return StopSource();
}

int CAVSource_PLQ_TCP::SetSpeed(int)
{
    return 1;
}

// Both results are written even when the length is refused, since Receive logs the refused value.
// Bytes 12 to 15 of 10 00 00 01 (hex) make the word 0x01000010: type 1, length 16.
bool CAVSource_PLQ_TCP::ParseHeader(const uint8_t* header, int* type, int32_t* length)
{
    const uint32_t word = uint32_t(header[12]) | (uint32_t(header[13]) << 8) |
                          (uint32_t(header[14]) << 16) | (uint32_t(header[15]) << 24);
    // The low 24 bits as a signed number.
    int32_t value = int32_t(word & 0xFFFFFF);
    // Bit 23 is the sign: 0xFFFFFF becomes 16777215 - 16777216 = -1, which the range check then
    // refuses.
    if (value & 0x800000)
        value -= 0x1000000;
    *type = int(word >> 24);
    *length = value;
    return value >= 0 && value <= kMaxPayload;
}

// Text before "OK" is skipped. "OK&1080&1920&0&25&0&1&0&END" gives height 1080, width 1920, frame
// rate 25 and audio code 1; the other three numbers must be present but are not kept. On failure
// info stays as it was.
bool CAVSource_PLQ_TCP::ParseInitReply(std::string_view reply, StreamInfo* info)
{
    const size_t ok = reply.find("OK");
    if (ok == std::string_view::npos || reply.find("END", ok) == std::string_view::npos)
        return false;
    // sscanf needs a terminated string, which a string_view does not promise.
    const std::string line(reply.substr(ok));
    int v[7] = {};
    int end = 0;
    // sscanf returns 7 even when the text after the last number does not match. %n is reached only
    // once "&END" has matched, so end still being 0 shows a broken tail.
    if (std::sscanf(line.c_str(), "OK&%d&%d&%d&%d&%d&%d&%d&END%n", &v[0], &v[1], &v[2], &v[3], &v[4],
                    &v[5], &v[6], &end) != 7 ||
        end == 0)
        return false;
    *info = {v[0], v[1], v[3], v[5]};
    return true;
}

CAVSource_PLQ_TCP::StreamValues CAVSource_PLQ_TCP::CurrentValues() const
{
    return {m_context.audioType.load(), m_context.frameRate.load(), m_context.height.load(),
            m_context.width.load(), m_context.videoPayloadType.load()};
}

// Success means only that the connect has begun; Login finds out whether it worked. The first
// address the resolver returns is the one used.
int CAVSource_PLQ_TCP::CreateSocket()
{
    CloseSocket();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(m_context.port);
    if (getaddrinfo(m_context.host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
        return -2;
    tarvo::sys::UniqueFd fd(socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol));
    int result = -1;
    if (fd) {
        result = 0;
        // Connect without blocking; Login waits for it.
        const int flags = fcntl(fd.get(), F_GETFL);
        // EINPROGRESS is the normal answer of a non-blocking connect. The socket stays
        // non-blocking, so later sends and receives must cope with EAGAIN.
        if (flags < 0 || fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) < 0 ||
            (connect(fd.get(), found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS)) {
            fd.reset();
            result = -1;
        }
    }
    freeaddrinfo(found);
    JMutexAutoLock lock(m_socketLock);
    m_socket = std::move(fd);
    // Closes the gap with Stop: if Stop ran before the socket was stored, it had nothing to shut
    // down, but its flag is visible here. If it runs later, it finds the socket. The lock makes
    // one of the two certain.
    if (m_stop.load() && m_socket)
        shutdown(m_socket.get(), SHUT_RD);
    return result;
}

void CAVSource_PLQ_TCP::CloseSocket()
{
    JMutexAutoLock lock(m_socketLock);
    m_socket.reset();
}

// A hang-up or socket error also counts as readable, and the following recv reports it. The
// time-out is checked after each idle slice, so a wait may run over by about 100 ms.
bool CAVSource_PLQ_TCP::WaitReadable(int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!StopRequested()) {
        pollfd p{m_socket.get(), POLLIN, 0};
        const int n = poll(&p, 1, kSliceMs);
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
        FlushStalledRecords();
        if (Clock::now() >= end)
            return false;
    }
    return false;
}

// The time-out starts afresh with each piece that arrives, so a slow but steady message is not cut
// off.
bool CAVSource_PLQ_TCP::ReceiveExactly(uint8_t* out, size_t count)
{
    size_t got = 0;
    while (got < count) {
        if (!WaitReadable(m_options.receiveTimeoutMs))
            return false;
        const ssize_t n = recv(m_socket.get(), out + got, count - got, 0);
        // Zero means the peer closed the stream or Stop shut the receiving side.
        if (n <= 0) {
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            return false;
        }
        got += size_t(n);
    }
    return true;
}

bool CAVSource_PLQ_TCP::SendAll(const void* data, size_t count)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (count > 0) {
        pollfd p{m_socket.get(), POLLOUT, 0};
        if (StopRequested() || poll(&p, 1, m_options.receiveTimeoutMs) <= 0)
            return false;
        // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished
        // peer into an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = send(m_socket.get(), bytes, count, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            return false;
        }
        bytes += n;
        count -= size_t(n);
    }
    return true;
}

// Needs a socket from a successful CreateSocket. The steps are fixed: finish the connect, send the
// opener, ask for the channel, store the announced values in the context, then start the stream.
// Any failure returns false and leaves the closing to Run.
bool CAVSource_PLQ_TCP::Login()
{
    const int fd = m_socket.get();
    const int buffer = kReceiveBuffer;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer) != 0)
        return false;

    // The connect wait, in slices that watch the stop flag.
    const auto end = Clock::now() + std::chrono::seconds(ConnectWaitSeconds());
    for (;;) {
        pollfd p{fd, POLLOUT, 0};
        const int n = poll(&p, 1, kSliceMs);
        if (StopRequested() || n < 0)
            return false;
        if (n > 0)
            break;
        if (Clock::now() >= end)
            return false;
    }
    // The socket turns writable when a connect fails as well as when it succeeds; SO_ERROR tells
    // which.
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
        return false;

    const std::string account = std::string(m_params->user) + ":" + m_params->password;
    const std::string opener = "vq_tcpview&" + EncodeLoginToken(account.data(), account.size()) + "&end";
    if (!SendAll(opener.data(), opener.size()) || !WaitReadable(m_options.receiveTimeoutMs))
        return false;
    // Only the arrival of an answer counts here; its content is not examined.
    char reply[kOpenerReply];
    if (recv(fd, reply, sizeof reply, 0) <= 0)
        return false;

    char init[64];
    // The code carries two numbers, tens and units: 12 is sent as "INIT&1&2&END".
    const int channel = m_params->channelCode;
    const int length = std::snprintf(init, sizeof init, "INIT&%d&%d&END", channel / 10, channel % 10);
    // The extra byte sends the terminating zero along; the start request below does the same
    // through sizeof, while "LIVE" and the stop message go without it.
    if (!SendAll(init, size_t(length) + 1))
        return false;
    // The reply may arrive in pieces: read until "END" or the time-out.
    std::string answer;
    while (answer.find("END") == std::string::npos) {
        if (answer.size() >= kInitReplyLimit || !WaitReadable(m_options.receiveTimeoutMs))
            return false;
        char piece[512];
        const ssize_t n = recv(fd, piece, sizeof piece, 0);
        if (n <= 0)
            return false;
        answer.append(piece, size_t(n));
    }
    StreamInfo info;
    if (!ParseInitReply(answer, &info))
        return false;
    m_context.height = info.height;
    m_context.width = info.width;
    m_context.frameRate = info.frameRate;
    m_context.videoPayloadType = 96;
    m_context.audioType = uint8_t(info.audioCode + 1);

    static const char kStart[] = "START&END";
    return SendAll(kStart, sizeof kStart);
}

// After -2 the payload is still unread, so the next bytes are not a header and the connection
// cannot be read further. A zero length is valid and leaves m_payload empty.
int CAVSource_PLQ_TCP::ReadMessage(int32_t* length)
{
    uint8_t header[kHeaderSize];
    if (!ReceiveExactly(header, sizeof header))
        return -1;
    int type = 0;
    if (!ParseHeader(header, &type, length))
        return -2;
    m_payload.resize(size_t(*length));
    if (*length > 0 && !ReceiveExactly(m_payload.data(), m_payload.size()))
        return -1;
    return type;
}

bool CAVSource_PLQ_TCP::PauseSteps(int steps)
{
    for (int i = 0; i < steps; ++i) {
        if (StopRequested())
            return false;
        FlushStalledRecords();
        std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
    }
    return !StopRequested();
}

// If the decoder does not open, the display stays off but the stream is still received and
// recorded.
void CAVSource_PLQ_TCP::StartDisplay()
{
    if (m_display && m_display->OpenDecoder())
        m_display->Start();
}

void CAVSource_PLQ_TCP::StopDisplay()
{
    if (m_display) {
        m_display->Stop();
        m_display->CloseDecoder();
    }
}

// The attempt count covers only the time before the first success; -1 means no limit. A count of 3
// allows the first login plus three more, as it is lowered before each repeat and checked after
// each failure. Once a login succeeds it becomes -1, so a lost stream is retried until stopped. A
// failure of CreateSocket is not retried.
void* CAVSource_PLQ_TCP::Run()
{
    int attempts = ReconnectAttempts();
    auto lastGood = Clock::now();
    bool connectedOnce = false;
    bool failedBefore = false;
    bool endedByItself = false;
    bool connected = false;
    StreamValues before;

    while (!StopRequested()) {
        if (failedBefore && attempts != -1)
            --attempts;
        m_context.SetStreamState(STREAM_CONNECTING);
        if (CreateSocket() != 0) {
            endedByItself = !StopRequested();
            break;
        }
        if (!Login()) {
            if (StopRequested())
                break;
            CloseSocket();
            failedBefore = true;
            if (attempts != -1 && attempts <= 0) {
                endedByItself = true;
                break;
            }
            // The pause unit counts seconds here.
            if (!PauseSteps(ReconnectPause() * 10))
                break;
            m_context.SetStreamState(STREAM_RETRYING);
            if (Clock::now() - lastGood >= kRecordOutage) {
                EndRecordsBySource();
                // Restarting the clock lets another five minutes pass before the records are ended
                // again.
                lastGood = Clock::now();
            }
            continue;
        }

        connected = true;
        const StreamValues now = CurrentValues();
        // A record in progress was begun with the old size, rate or audio type, so changed values
        // must end it before new frames arrive.
        if (connectedOnce && !(now == before))
            EndRecordsBySource();
        m_context.SetStreamState(STREAM_RUNNING);
        attempts = -1;
        connectedOnce = true;
        before = now;
        StartDisplay();
        m_videoConduit->Reset();
        if (m_audioConduit)
            m_audioConduit->Reset();
        BeginSession();
        // True means the source must give up, false that the connection is gone or a stop came;
        // the stop is therefore tested first.
        const bool mustEnd = Receive();
        if (StopRequested())
            break;
        if (mustEnd) {
            endedByItself = true;
            break;
        }

        // Lost.
        CloseSocket();
        m_context.SetStreamState(STREAM_LOST);
        StopDisplay();
        failedBefore = false;
        if (!PauseSteps(ReconnectPause() * 10))
            break;
        lastGood = Clock::now();
    }

    StopDisplay();
    // The socket is empty when the stop comes during the pause after a loss. MSG_DONTWAIT keeps a
    // full send buffer from delaying the end.
    if (connected && StopRequested() && m_socket) {
        static const char kStop[] = "STOP&END";
        send(m_socket.get(), kStop, sizeof kStop - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    CloseSocket();
    if (endedByItself && !StopRequested())
        m_context.SetStreamState(STREAM_GAVE_UP);
    return nullptr;
}

bool CAVSource_PLQ_TCP::Receive()
{
    std::vector<uint8_t> frame;
    frame.reserve(kFrameBuffer);
    std::vector<uint8_t> audio;
    // Frames are held back from the display until a sequence parameter set arrives, since decoding
    // cannot begin without one. Recording does not depend on this flag.
    bool passing = false;
    auto lastKeepAlive = Clock::now();

    while (!StopRequested()) {
        int32_t length = 0;
        const int type = ReadMessage(&length);
        if (type == -1)
            return false;
        if (type == -2) {
            // Covers the 1 MiB frame limit too: a payload within range and
            // its start code always fit the frame buffer.
            WriteLog("__367__line,the frame length:%d,is larger than 1 M\n", length);
            StopDisplay();
            return true;
        }
        // Checked only when a message has arrived; with the default settings, silence ends the
        // connection after 5 s, before a 10 s keep-alive would be due.
        if (Clock::now() - lastKeepAlive >= std::chrono::milliseconds(m_options.keepAliveMs)) {
            if (!SendAll("LIVE", 4))
                return false;
            lastKeepAlive = Clock::now();
        }
        if (type == kVideoMessage && length > 0) {
            frame.assign(kStartCode, kStartCode + sizeof kStartCode);
            frame.insert(frame.end(), m_payload.begin(), m_payload.end());
            // The low five bits of the first byte are the H.264 unit type: 0x67 gives 7, a
            // sequence parameter set, and 0x65 gives 5, an IDR picture. The length test above
            // guarantees that this byte exists.
            const int nalType = m_payload[0] & 0x1F;
            if (nalType == 7 && !passing) {
                m_videoConduit->Reset();
                passing = true;
            }
            const uint32_t ticks = IRecord::SystemTicks();
            // When the conduit refuses a frame, later ones are useless to the decoder, so all are
            // dropped until the next parameter set resets the conduit.
            if (passing && !m_videoConduit->PutData(frame.data(), uint32_t(frame.size()), 1, ticks, 0))
                passing = false;
            // An IDR picture is handed over under type 7, the same as a parameter set; other types
            // keep their number.
            RecordVideoFrame(uint8_t(nalType == 5 ? 7 : nalType), uint16_t(m_context.width.load()),
                             uint16_t(m_context.height.load()), ticks, frame);
        } else if (type == kAudioMessage && length > 0) {
            if (m_context.audioOn && m_audioConduit) {
                // Dropping the backlog keeps the sound close to live.
                if (m_audioConduit->GetDataSize() > kAudioBacklog)
                    m_audioConduit->Reset();
                m_audioConduit->PutData(m_payload.data(), uint32_t(length), 1, 0, 0);
            }
            // The voice engine's head: 256, then the block in 16-bit words.
            const uint16_t words = uint16_t(length / 2);
            // Low byte first: a 160-byte block is 80 words, so the head is 00 01 50 00 (hex).
            // Audio is recorded even when listening is off.
            audio.assign({0x00, 0x01, uint8_t(words & 0xFF), uint8_t(words >> 8)});
            audio.insert(audio.end(), m_payload.begin(), m_payload.end());
            RecordAudioFrame(m_context.audioType, audio);
        }
    }
    return false;
}

}  // namespace devlink
