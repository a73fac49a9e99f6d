// The dialog's side of the record file server: what the server's session
// threads report and ask.

#include "vault/vaulthost/CVaulthostDlg.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <mutex>

#include "ui/Post.h"

QString CVaulthostDlg::ReadPeer(void* session)
{
    // The address, then " : " and the port, made in place: one string.
    constexpr size_t kAddress = 128;
    char text[kAddress + sizeof " : 65535"] = {};
    uint16_t port = 0;
    if (!m_server.GetClientAddr(session, text, port))
        return {};
    text[kAddress - 1] = '\0';
    char* end = text + std::strlen(text);
    end = std::copy_n(" : ", 3, end);
    end = std::to_chars(end, std::end(text), port).ptr;
    return QString::fromUtf8(text, end - text);
}

void CVaulthostDlg::QueueReport(ClientReport report)
{
    std::unique_lock lock(m_reportLock);
    if (report.leave) {
        // A connection keeps its peer: the one its events saw needs no
        // second look (which fails anyway once the peer has closed).
        if (auto known = m_peers.extract(report.session)) {
            report.client = std::move(known.mapped());
        } else {
            lock.unlock();
            report.client = ReadPeer(report.session);
            lock.lock();
        }
    } else {
        m_peers.insert_or_assign(report.session, report.client);
    }
    // The GUI thread comes for the report anyway when a message is on its
    // way or its timer runs.
    const bool wake = m_reports.empty() && !m_reportTimerOn;
    m_reports.push_back(std::move(report));
    if (!wake)
        return;
    lock.unlock();
    if (!ui::post(m_self.load(), WM_CLIENT_REPORTS, 0, 0)) {
        // No window takes them: a later report must not wait for a message
        // that never comes.
        std::lock_guard again(m_reportLock);
        m_reports.clear();
    }
}

void CVaulthostDlg::OnClientEvent(void* session, const RecClientEvent* event)
{
    if (!event)
        return;
    QString client = ReadPeer(session);
    if (client.isEmpty())
        return;
    QueueReport({session, false, event->type, 0, std::move(client),
                 QString::fromUtf8(event->text, static_cast<qsizetype>(strnlen(event->text, sizeof event->text)))});
}

void CVaulthostDlg::OnClientLeave(void* session, int32_t leave)
{
    // Queued also when no peer is known (a connection reset before its first
    // request), so that the session is always taken out of the server's list.
    QueueReport({session, true, leave, m_serviceGeneration, {}, {}});
}

void CVaulthostDlg::GetDeviceList(void*, RecDeviceInfo* rows, int32_t* count) { *count = m_devices.DeviceList(rows); }

int CVaulthostDlg::GetDeviceName(void*, int32_t deviceId, char16_t* name)
{
    return m_devices.DeviceName(deviceId, name) ? 1 : 0;
}
