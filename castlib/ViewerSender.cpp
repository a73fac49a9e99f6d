#include "ViewerSender.h"

#include "CRTSPClient.h"
#include "NetUtil.h"
#include "SOURCE_RTSP_TCP.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace castlib {

ViewerSender::ViewerSender(SOURCE_RTSP_TCP& source, int index)
    : m_source(source), m_index(index), m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

ViewerSender::~ViewerSender()
{
    Stop();
    if (m_wakeFd >= 0)
        close(m_wakeFd);
}

int ViewerSender::Begin()
{
    if (m_wakeFd < 0)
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
    if (m_wakeFd >= 0)
        (void)!write(m_wakeFd, &one, sizeof one);
}

void* ViewerSender::ThreadBody()
{
    ThreadStarted();
    std::vector<std::shared_ptr<CRTSPClient>> viewers;
    std::vector<std::shared_ptr<CRTSPClient>> blocked;  // socket full at the last round
    std::vector<pollfd> fds;                          // [0] the wake-up, then the blocked viewers' sockets
    while (!m_stop.load()) {
        if (fds.empty())
            fds.push_back({m_wakeFd, POLLIN, 0});
        int n = poll(fds.data(), fds.size(), blocked.empty() ? -1 : kBlockedPollMs);
        if (n < 0 && errno != EINTR)
            break;
        if (m_stop.load())
            break;
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            (void)!read(m_wakeFd, &count, sizeof count);
            m_source.StreamingClients(viewers, m_index);
        } else {
            viewers.swap(blocked);
        }
        blocked.clear();
        fds.resize(1);
        const uint64_t now = TickMs();
        for (auto& viewer : viewers) {
            pollfd wanted[2];
            int k = viewer->Pump(m_source, now, wanted);
            if (k > 0) {
                blocked.push_back(viewer);
                fds.insert(fds.end(), wanted, wanted + k);
            }
        }
        viewers.clear();
    }
    return nullptr;
}

}  // namespace castlib
