#pragma once
// Test doubles of what a device object talks to: a Devlink call table that
// records every call, a main frame that records what it is sent, and a
// window poster that records what the event callback posts. One test at a
// time per process.

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "devicemodel/DeviceServices.h"
#include "devicemodel/DevlinkCalls.h"
#include "winpost/WindowPost.h"

namespace devicemodel::testing {

class FakeDevlink {
public:
    struct Start {
        ClientStartParams block;
        bool relayed;
        int deviceChannel;
        int relayFlag;
        intptr_t handle;
    };

    FakeDevlink()
    {
        s_current = this;
        UseDevlinkCalls(&kCalls);
    }
    ~FakeDevlink()
    {
        UseDevlinkCalls(nullptr);
        s_current = nullptr;
    }

    std::vector<Start> starts;
    // "stop h", "startview h", "stopview h", "setwnd h w", "recordflag h v",
    // "record h path s", "stoprecord h", "alarmrecord h path s",
    // "performance h v", in call order.
    std::vector<std::string> calls;
    bool refuseStart = false;
    int recordResult = 1;

    // Recorder and relay server requests, in `calls` with their texts in
    // quotes: "nvrconnectalarm 'host' port 'user' 'password' userValue",
    // "nvrdisconnectalarm h", "gettalk 'host' port 'cookie' local tls",
    // "setvoice 'host' port 'cookie' value tls", "settalk 'host' port
    // 'cookie' channel on tls", "nvrchannels 'host' port 'user' 'password'
    // tls login", "getpreset 'host' port channel 'list cookie' 'user'
    // 'password' tls login", "setpreset 'host' port channel preset 'cookie'
    // 'name' 'user' 'password' tls value", "gotoremove 'host' port channel
    // preset command 'cookie' 'user' 'password' tls value", "serverchannels
    // 'host' port 'user' 'password'", "updateserverchannel 'host' port
    // 'user' 'password'".
    int recorderResult = 1;     // result of each of them but the alarm connect
    intptr_t alarmHandle = 77;  // the alarm connect's result
    int talkLocal = 0;          // the talk query's local and remote channels
    std::vector<int> talkRemote;
    int presetNumber = 9;             // handed back by setpreset
    std::vector<int32_t> updateBody;  // the last update body: count, then IDs
    // Media, PTZ and alarm output: "capture h path", "playaudio h",
    // "stopaudio h", "ptz h command value", "nvrptz h command value cookie
    // tls", "setzoom h step", "getzoom h", "setvideo h v1 v2 v3 selector",
    // "getvideo h", "refresh h", "localrect h x y w h", "showlocalrect h on",
    // "clientparam h", "clientstate h", "alarmon|alarmoff h host port channel
    // user password mode" (a null text as "(null)"). Each answers
    // mediaResult; the getters answer what is set here.
    int mediaResult = 1;
    PtzReplyCallback ptzCallback = nullptr;
    std::map<intptr_t, int> clientStates;  // missing: 65535, as for a bad handle
    std::map<intptr_t, int> zoomSteps;     // set by setzoom; missing: -1
    StreamInfo clientParam{1920, 1080, 25, 96, 0, 4096000};

    // The calls named with `what` ("stop", "startview", ...).
    std::vector<std::string> Calls(const std::string& what) const
    {
        std::vector<std::string> found;
        for (const std::string& c : calls)
            if (c.compare(0, what.size() + 1, what + " ") == 0)
                found.push_back(c);
        return found;
    }

private:
    static inline FakeDevlink* s_current = nullptr;

    static intptr_t DoStart(const ClientStartParams* p, bool relayed, int channel, int flag)
    {
        FakeDevlink& f = *s_current;
        const intptr_t handle = f.refuseStart ? 0 : 1000 + intptr_t(f.starts.size());
        f.starts.push_back({*p, relayed, channel, flag, handle});
        return handle;
    }
    static void Add(std::string call) { s_current->calls.push_back(std::move(call)); }
    static std::string H(intptr_t h) { return std::to_string(h); }
    static std::string Q(const char* text) { return std::string("'") + (text ? text : "(null)") + "'"; }
    static std::string N(int v) { return std::to_string(v); }
    static std::string T(const char* text) { return text ? text : "(null)"; }
    static int AlarmOut(const char* what, intptr_t h, const char* host, int port, int channel,
                        const char* user, const char* password, int mode)
    {
        Add(std::string(what) + " " + H(h) + " " + T(host) + " " + N(port) + " " + N(channel) + " " +
            T(user) + " " + T(password) + " " + N(mode));
        return s_current->mediaResult;
    }

    static constexpr DevlinkCalls kCalls{
        [](const ClientStartParams* p) { return DoStart(p, false, 0, 0); },
        [](const ClientStartParams* p, int channel, int flag) { return DoStart(p, true, channel, flag); },
        [](intptr_t h) { Add("stop " + H(h)); return 1; },
        [](intptr_t h) { Add("startview " + H(h)); return 1; },
        [](intptr_t h) { Add("stopview " + H(h)); return 1; },
        [](intptr_t h, uintptr_t w) { Add("setwnd " + H(h) + " " + std::to_string(w)); return 1; },
        [](intptr_t h, int v) { Add("recordflag " + H(h) + " " + std::to_string(v)); },
        [](intptr_t h, const char* path, int s) {
            Add("record " + H(h) + " " + path + " " + std::to_string(s));
            return s_current->recordResult;
        },
        [](intptr_t h) { Add("stoprecord " + H(h)); return 1; },
        [](intptr_t h, const char* path, int s) {
            Add("alarmrecord " + H(h) + " " + path + " " + std::to_string(s));
            return 1;
        },
        [](intptr_t h, int v) { Add("performance " + H(h) + " " + std::to_string(v)); },
        [](const char* host, int port, const char* user, const char* password, intptr_t uv) {
            Add("nvrconnectalarm " + Q(host) + " " + N(port) + " " + Q(user) + " " + Q(password) + " " + H(uv));
            return s_current->alarmHandle;
        },
        [](intptr_t h) { Add("nvrdisconnectalarm " + H(h)); return s_current->recorderResult; },
        [](const char* host, int port, const char* cookie, int* local, int* remote, int tls) {
            Add("gettalk " + Q(host) + " " + N(port) + " " + Q(cookie) + " " + N(*local) + " " + N(tls));
            *local = s_current->talkLocal;
            for (size_t i = 0; i < s_current->talkRemote.size() && i < 24; ++i)
                remote[i] = s_current->talkRemote[i];
            return s_current->recorderResult;
        },
        [](const char* host, int port, const char* cookie, int value, int tls) {
            Add("setvoice " + Q(host) + " " + N(port) + " " + Q(cookie) + " " + N(value) + " " + N(tls));
            return s_current->recorderResult;
        },
        [](const char* host, int port, const char* cookie, int channel, int on, int tls) {
            Add("settalk " + Q(host) + " " + N(port) + " " + Q(cookie) + " " + N(channel) + " " + N(on) + " " +
                N(tls));
            return s_current->recorderResult;
        },
        [](const char* host, int port, const char* user, const char* password, NVRChannelList*, int tls,
           int login) {
            Add("nvrchannels " + Q(host) + " " + N(port) + " " + Q(user) + " " + Q(password) + " " + N(tls) + " " +
                N(login));
            return s_current->recorderResult;
        },
        [](const char* host, int port, int channel, PresetList* list, const char* user, const char* password,
           int tls, int login) {
            Add("getpreset " + Q(host) + " " + N(port) + " " + N(channel) + " " +
                Q(std::string(list->cookie, sizeof list->cookie).c_str()) + " " + Q(user) + " " + Q(password) +
                " " + N(tls) + " " + N(login));
            return s_current->recorderResult;
        },
        [](const char* host, int port, int channel, int* preset, const char* cookie, const char* name,
           const char* user, const char* password, int tls, int value) {
            Add("setpreset " + Q(host) + " " + N(port) + " " + N(channel) + " " + N(*preset) + " " + Q(cookie) +
                " " + Q(name) + " " + Q(user) + " " + Q(password) + " " + N(tls) + " " + N(value));
            *preset = s_current->presetNumber;
            return s_current->recorderResult;
        },
        [](const char* host, int port, int channel, int preset, int command, const char* cookie,
           const char* user, const char* password, int tls, int value) {
            Add("gotoremove " + Q(host) + " " + N(port) + " " + N(channel) + " " + N(preset) + " " +
                N(command) + " " + Q(cookie) + " " + Q(user) + " " + Q(password) + " " + N(tls) + " " +
                N(value));
            return s_current->recorderResult;
        },
        [](const char* host, int port, const char* user, const char* password, RelayChannelReply*) {
            Add("serverchannels " + Q(host) + " " + N(port) + " " + Q(user) + " " + Q(password));
            return s_current->recorderResult;
        },
        [](const char* host, int port, const char* user, const char* password, const int32_t* body,
           RelayChannelReply*) {
            Add("updateserverchannel " + Q(host) + " " + N(port) + " " + Q(user) + " " + Q(password));
            s_current->updateBody.assign(body, body + 1 + body[0]);
            return s_current->recorderResult;
        },
        [](intptr_t h, const char* path) { Add("capture " + H(h) + " " + T(path)); return s_current->mediaResult; },
        [](intptr_t h) { Add("playaudio " + H(h)); return s_current->mediaResult; },
        [](intptr_t h) { Add("stopaudio " + H(h)); return 1; },
        [](intptr_t h) { Add("starttalk " + H(h)); return s_current->mediaResult; },
        [](intptr_t h) { Add("stoptalk " + H(h)); },
        [](intptr_t h, int command, int value, PtzReplyCallback callback) {
            Add("ptz " + H(h) + " " + N(command) + " " + N(value));
            s_current->ptzCallback = callback;
            return s_current->mediaResult;
        },
        [](intptr_t h, int command, int value, const char* cookie, int tls) {
            Add("nvrptz " + H(h) + " " + N(command) + " " + N(value) + " " + T(cookie) + " " + N(tls));
            return s_current->mediaResult;
        },
        [](intptr_t h, int step) { Add("setzoom " + H(h) + " " + N(step)); s_current->zoomSteps[h] = step; },
        [](intptr_t h) {
            Add("getzoom " + H(h));
            const auto it = s_current->zoomSteps.find(h);
            return it == s_current->zoomSteps.end() ? -1 : it->second;
        },
        [](intptr_t h, int v1, int v2, int v3, int selector) {
            Add("setvideo " + H(h) + " " + N(v1) + " " + N(v2) + " " + N(v3) + " " + N(selector));
            return s_current->mediaResult;
        },
        [](intptr_t h, uint8_t* v1, uint8_t* v2, uint8_t* v3) {
            Add("getvideo " + H(h));
            *v1 = 11, *v2 = 22, *v3 = 33;
            return s_current->mediaResult;
        },
        [](intptr_t h) { Add("refresh " + H(h)); return s_current->mediaResult; },
        [](intptr_t h, int x, int y, int w, int hh) {
            Add("localrect " + H(h) + " " + N(x) + " " + N(y) + " " + N(w) + " " + N(hh));
        },
        [](intptr_t h, int on) { Add("showlocalrect " + H(h) + " " + N(on)); },
        [](intptr_t h, StreamInfo* info) {
            Add("clientparam " + H(h));
            *info = s_current->clientParam;
            return s_current->mediaResult;
        },
        [](intptr_t h) {
            Add("clientstate " + H(h));
            const auto it = s_current->clientStates.find(h);
            return it == s_current->clientStates.end() ? 65535 : it->second;
        },
        [](intptr_t h, const char* host, int port, int channel, const char* user, const char* password,
           int mode) { return AlarmOut("alarmon", h, host, port, channel, user, password, mode); },
        [](intptr_t h, const char* host, int port, int channel, const char* user, const char* password,
           int mode) { return AlarmOut("alarmoff", h, host, port, channel, user, password, mode); },
    };
};

// The main frame: records every message it is sent.
class RecordingFrame : public IMainFrame {
public:
    struct Message {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    };
    intptr_t SendFrameMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        std::lock_guard lock(m_lock);
        m_messages.push_back({message, wParam, lParam});
        return 0;
    }
    bool PostFrameMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        SendFrameMessage(message, wParam, lParam);
        return true;
    }
    bool CheckRight(uint32_t, bool) override { return true; }
    void StopRecordingDevices() override {}
    std::vector<Message> Messages() const
    {
        std::lock_guard lock(m_lock);
        return m_messages;
    }
    // lParams of kMsgDeviceState messages about `device`, in order.
    std::vector<intptr_t> StateChanges(const void* device) const
    {
        std::vector<intptr_t> found;
        for (const Message& m : Messages())
            if (m.message == kMsgDeviceState && m.wParam == reinterpret_cast<uintptr_t>(device))
                found.push_back(m.lParam);
        return found;
    }

private:
    mutable std::mutex m_lock;
    std::vector<Message> m_messages;
};

// Installs itself as the process's window poster and records each post.
class RecordingPoster {
public:
    struct Post {
        uint32_t window;
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    };
    RecordingPoster()
    {
        std::lock_guard lock(s_lock);
        s_posts.clear();
        tarvo::SetWindowPoster(&Record);
    }
    ~RecordingPoster() { tarvo::SetWindowPoster(nullptr); }
    std::vector<Post> Posts() const
    {
        std::lock_guard lock(s_lock);
        return s_posts;
    }

private:
    static bool Record(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam)
    {
        std::lock_guard lock(s_lock);
        s_posts.push_back({window, message, wParam, lParam});
        return true;
    }
    static inline std::mutex s_lock;
    static inline std::vector<Post> s_posts;
};

}  // namespace devicemodel::testing
