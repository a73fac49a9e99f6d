#pragma once
// A client context with its own conduits around one RTSP source, and the
// stream events of the process, for the RTSP source tests. Each test runs in
// its own process, so the event callback is registered once per test. And a
// check that each RTSP source makes against GStreamer's RTSP server.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/CBufferConduit.h"
#include "core/ClientContext.h"
#include "devlink/devlink.h"
#include "rtspserver/RtspTestServer.h"
#include "support/WaitFor.h"

namespace devlink::testing {

// Stream events and record events of the process; each test runs in its
// own process.
inline std::mutex g_lock;
inline std::condition_variable g_changed;
inline std::vector<int> g_events;
inline std::vector<int> g_recordEvents;

inline void OnEvent(intptr_t, int code, int value, intptr_t)
{
    if (code != EVENT_STREAM && code != EVENT_RECORD) return;
    std::lock_guard<std::mutex> lock(g_lock);
    (code == EVENT_STREAM ? g_events : g_recordEvents).push_back(value);
    g_changed.notify_all();
}

// Waits until the record event `value` has been seen `times` times in all.
inline bool WaitForRecordEvent(int value, int times, int ms = tarvo::testsupport::kPeerWaitMs)
{
    std::unique_lock<std::mutex> lock(g_lock);
    return g_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        return std::count(g_recordEvents.begin(), g_recordEvents.end(), value) >= times;
    });
}

inline std::vector<int> Events()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_events;
}

// Waits until `value` has been seen `times` times in all.
inline bool WaitForEvent(int value, int times, int ms = tarvo::testsupport::kPeerWaitMs)
{
    std::unique_lock<std::mutex> lock(g_lock);
    return g_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        return std::count(g_events.begin(), g_events.end(), value) >= times;
    });
}

template <class Source>
struct Client {
    ClientContext context;
    CBufferConduit video, audio;
    std::unique_ptr<Source> source;

    Client(uint16_t transport, int port, const std::string& path, const char* user = "",
           const char* password = "")
    {
        DURED_Startup(0, 0, &OnEvent, 0);
        context.self = 1;
        context.params.transport = transport;
        context.params.deviceKind = DEVICE_OTHER;
        context.params.bufferingDelay = -1;
        context.host = "127.0.0.1";
        context.port = port;
        context.urlPath = path;
        std::snprintf(context.params.user, sizeof context.params.user, "%s", user);
        std::snprintf(context.params.password, sizeof context.params.password, "%s", password);
        video.Init(4194304, false, 0, true);
        audio.Init(5120, false, 0, true);
        context.videoConduit = &video;
        context.audioConduit = &audio;
        source = std::make_unique<Source>(context);
    }
    ~Client()
    {
        source->Stop();
        source->Close();
    }
};

inline void ClearEvents()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_events.clear();
}

// A wrong password and an unknown path are reported as what the server
// refused and end the loop when no attempts are left; the server asks for
// the login its way (auth: "basic" or "digest").
template <class Source>
void ExpectRefusalsEndTheLoop(uint16_t transport, const char* auth)
{
    DURED_SetWaitTime(5, 0, 1);
    rtspserver::RtspServerOptions options;
    options.auth = auth;
    rtspserver::RtspTestServer server(options);
    ASSERT_TRUE(server.Start());
    struct Case {
        const char* path;
        const char* password;
        int refusal;
    };
    for (const Case& k : {Case{"/h264", "wrong", STREAM_UNAUTHORIZED}, Case{"/none", "secret", STREAM_NOT_FOUND}}) {
        SCOPED_TRACE(k.path);
        ClearEvents();
        Client<Source> client(transport, server.Port(), k.path, "admin", k.password);
        ASSERT_EQ(client.source->Open(), 1);
        ASSERT_EQ(client.source->Start(), 0);
        ASSERT_TRUE(WaitForEvent(STREAM_GAVE_UP, 1));
        EXPECT_EQ(Events(), (std::vector<int>{STREAM_CONNECTING, k.refusal, STREAM_GAVE_UP}));
    }
}

}  // namespace devlink::testing
