#pragma once
// The channels on which a simulated device pushes blocks to its peers (a
// camera's event channel, a door station's alarm centre channel): each
// served on its connection's thread, answering the peer's keep-alives with
// "CMD:ALIVE MCTP/1.0 OK" and writing what tests push. Thread-safe.

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace devsim {

class SimConnection;

class SimPushChannels {
public:
    class Channel;

    // Opens a channel: from now on it receives what is pushed.
    std::shared_ptr<Channel> Open();
    // Closes a channel that will not be served (its log-in was refused).
    void Close(const std::shared_ptr<Channel>& channel);
    // Serves an open channel until the peer leaves, a write fails or a push
    // asked to close it; the channel is closed then. A keep-alive (up to
    // "\nEND\n", at most maxKeepAlive bytes) is counted before its answer,
    // so a test that sees the count may wait for the answer.
    void Serve(SimConnection& connection, const std::shared_ptr<Channel>& channel, int pollMs,
               size_t maxKeepAlive, int timeoutMs);

    // Queues bytes on every open channel (closeAfter: the channel closes
    // once they are written). The number of channels reached.
    int Push(const std::string& bytes, bool closeAfter);
    int Count() const;
    int KeepAlives() const;

private:
    mutable std::mutex m_lock;  // guards every member and each channel's queue
    std::vector<std::shared_ptr<Channel>> m_channels;
    int m_keepAlives = 0;
};

}  // namespace devsim
