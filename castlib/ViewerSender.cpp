#include "castlib/ViewerSender.h"

#include "castlib/CRTSPClient.h"
#include "castlib/NetUtil.h"
#include "castlib/SOURCE_RTSP_TCP.h"
#include "castlib/SplicePipe.h"

#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace castlib {

ViewerSender::ViewerSender(SOURCE_RTSP_TCP& source, int index)
    : m_source(source), m_index(index), m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_epollFd(epoll_create1(EPOLL_CLOEXEC))
{
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = m_wakeFd.get();
    if (m_wakeFd && m_epollFd && epoll_ctl(m_epollFd.get(), EPOLL_CTL_ADD, m_wakeFd.get(), &wake) != 0)
        m_epollFd.reset();
}

ViewerSender::~ViewerSender()
{
    Stop();
}

int ViewerSender::Begin()
{
    if (!m_wakeFd || !m_epollFd)
        return -1;
    m_stop = false;
    return Start();
}

void ViewerSender::Stop()
{
    m_stop = true;
    Notify();
    Wait(kInfinite);
}

void ViewerSender::Notify()
{
    uint64_t one = 1;
    if (m_wakeFd)
        (void)!write(m_wakeFd.get(), &one, sizeof one);
}

void* ViewerSender::ThreadBody()
{
    // A splice to a viewer that has gone raises SIGPIPE.
    SplicePipe::BlockPipeSignal();
    pthread_setname_np(pthread_self(), kThreadName);
    ThreadStarted();
    // The video's pages go to the viewers' sockets by reference, not copied for each.
    SplicePipe splicer;
    SplicePipe* const pipe = splicer.Valid() ? &splicer : nullptr;
    // This sender's share, collected again only when the source's viewer list has changed.
    std::vector<std::shared_ptr<CRTSPClient>> viewers;
    uint64_t viewersSeen = 0;
    std::vector<CRTSPClient*> round;                     // the viewers pumped this round
    std::vector<std::shared_ptr<CRTSPClient>> released;  // blocked viewers whose socket has room again, or swept
    // Viewers whose socket was full, and the sockets they wait on.
    std::unordered_map<CRTSPClient*, std::shared_ptr<CRTSPClient>> blocked;
    std::unordered_map<int, CRTSPClient*> waitingOn;
    epoll_event events[256];
    // The viewers read the packets from here, brought up to date at every round.
    const PacketRing& source = m_source.VideoRing();
    const PacketRing& sourceMessages = m_source.MessageRing();
    PacketRing video(source.SlotCount(), source.StartsAtKey());
    PacketWriter videoPages;  // the lent video's own copy: no other sender counts references to its pages
    PacketRing messages(sourceMessages.SlotCount(), sourceMessages.StartsAtKey());
    uint64_t lastSweep = TickMs();
    while (!m_stop.load()) {
        const int n = epoll_wait(m_epollFd.get(), events, int(std::size(events)), blocked.empty() ? -1 : kBlockedPollMs);
        if (n < 0 && errno != EINTR)
            break;
        if (m_stop.load())
            break;
        bool woken = false;
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == m_wakeFd.get()) {
                uint64_t count = 0;
                (void)!read(m_wakeFd.get(), &count, sizeof count);
                woken = true;
                continue;
            }
            const auto waiting = waitingOn.find(fd);
            if (waiting == waitingOn.end())
                continue;  // a socket since closed or left behind by a sweep
            if (const auto viewer = blocked.find(waiting->second); viewer != blocked.end()) {
                released.push_back(std::move(viewer->second));
                blocked.erase(viewer);
            }
            waitingOn.erase(waiting);
        }
        if (woken) {
            // Everyone in the share with room; the blocked wait for their sockets.
            m_source.StreamingClients(viewers, m_index, viewersSeen);
            for (const auto& viewer : viewers)
                if (blocked.empty() || !blocked.contains(viewer.get()))
                    round.push_back(viewer.get());
        } else {
            for (const auto& viewer : released)
                round.push_back(viewer.get());
        }
        const uint64_t now = TickMs();
        if (now - lastSweep >= uint64_t(kBlockedPollMs)) {
            // The blocked are tried again, so that their time-out is kept.
            lastSweep = now;
            for (auto& [viewer, held] : blocked) {
                round.push_back(viewer);
                released.push_back(std::move(held));
            }
            blocked.clear();
            waitingOn.clear();
        }
        if (!round.empty()) {
            video.Follow(source, pipe ? &videoPages : nullptr);
            messages.Follow(sourceMessages);
        }
        for (CRTSPClient* viewer : round) {
            pollfd wanted[2];
            const int k = viewer->Pump(m_source, video, messages, pipe, now, wanted);
            if (k <= 0)
                continue;
            for (int j = 0; j < k; ++j) {
                epoll_event ev{};
                ev.events = EPOLLOUT | EPOLLONESHOT;
                ev.data.fd = wanted[j].fd;
                if (epoll_ctl(m_epollFd.get(), EPOLL_CTL_MOD, wanted[j].fd, &ev) != 0 && errno == ENOENT)
                    epoll_ctl(m_epollFd.get(), EPOLL_CTL_ADD, wanted[j].fd, &ev);
                waitingOn[wanted[j].fd] = viewer;
            }
            blocked.emplace(viewer, viewer->shared_from_this());
        }
        round.clear();
        released.clear();
    }
    return nullptr;
}

}  // namespace castlib
