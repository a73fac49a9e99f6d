/*
 * Holds a queue of bytes for each open connection, so that one thread can hand over data which the
 * connection's own thread writes. Push appends under m_lock, while Serve takes the queue over and
 * writes it outside the lock, so a slow peer does not hold up Push. A channel goes through Open
 * and then Serve, which makes the Close call itself.
 */
#include "sim/SimPushChannels.h"

#include "sim/SimConnection.h"

namespace devsim {

class SimPushChannels::Channel {
public:
    std::deque<std::string> outbox;
    bool closeWhenSent = false;
};

std::shared_ptr<SimPushChannels::Channel> SimPushChannels::Open()
{
    auto channel = std::make_shared<Channel>();
    std::lock_guard<std::mutex> g(m_lock);
    m_channels.push_back(channel);
    return channel;
}

void SimPushChannels::Close(const std::shared_ptr<Channel>& channel)
{
    std::lock_guard<std::mutex> g(m_lock);
    std::erase(m_channels, channel);
}

void SimPushChannels::Serve(SimConnection& connection, const std::shared_ptr<Channel>& channel, int pollMs,
                            size_t maxKeepAlive, int timeoutMs)
{
    for (bool open = true; open;) {
        // Returns at the latest after about pollMs, which is how long pushed bytes may wait on a
        // quiet connection.
        const int ready = connection.WaitReadable(pollMs);
        if (ready < 0)
            break;
        if (ready > 0) {
            std::string keepAlive;
            if (!connection.ReadUntil("\nEND\n", maxKeepAlive, timeoutMs, keepAlive))
                break;
            {
                std::lock_guard<std::mutex> g(m_lock);
                ++m_keepAlives;
            }
            if (!connection.Write("CMD:ALIVE MCTP/1.0 OK\nEND\n"))
                break;
        }
        std::deque<std::string> out;
        {
            std::lock_guard<std::mutex> g(m_lock);
            out.swap(channel->outbox);
            // Read under the same lock as the swap, so bytes pushed together with closeAfter are
            // still written below before the loop ends.
            open = !channel->closeWhenSent;
        }
        for (const std::string& bytes : out) {
            if (!connection.Write(bytes))
                open = false;
        }
    }
    Close(channel);
}

int SimPushChannels::Push(const std::string& bytes, bool closeAfter)
{
    std::lock_guard<std::mutex> g(m_lock);
    for (const auto& channel : m_channels) {
        channel->outbox.push_back(bytes);
        // Once set, the flag stays set, whatever later pushes ask.
        channel->closeWhenSent = channel->closeWhenSent || closeAfter;
    }
    return static_cast<int>(m_channels.size());
}

int SimPushChannels::Count() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return static_cast<int>(m_channels.size());
}

int SimPushChannels::KeepAlives() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_keepAlives;
}

}  // namespace devsim
