// The dialog's side of the record file server: what the server's session
// threads report and ask.

#include "CVaulthostDlg.h"

#include <cstring>
#include <mutex>

#include "ui/Post.h"

bool CVaulthostDlg::ReadPeer(void* session, ClientBlock& block)
{
    uint16_t port = 0;
    if (!m_server.GetClientAddr(session, block.address, port)) {
        block.address[0] = '\0';
        return false;
    }
    block.address[sizeof block.address - 1] = '\0';
    block.port = port;
    return true;
}

void CVaulthostDlg::OnClientEvent(void* session, const RecClientEvent* event)
{
    auto* block = new ClientBlock;
    if (!event || !ReadPeer(session, *block)) {
        delete block;
        return;
    }
    block->value = event->type;
    {
        std::lock_guard lock(m_peerLock);
        Peer& peer = m_peers[session];
        std::memcpy(peer.address, block->address, sizeof peer.address);
        peer.port = block->port;
    }
    auto* copy = new RecClientEvent(*event);
    const auto drop = [block, copy] {
        delete block;
        delete copy;
    };
    if (!ui::post(m_self.load(), WM_CLIENT_EVENT, reinterpret_cast<ui::WParam>(block), reinterpret_cast<ui::LParam>(copy),
                  drop))
        drop();
}

void CVaulthostDlg::OnClientLeave(void* session, int32_t leave)
{
    auto* block = new ClientBlock;
    block->value = leave;
    block->generation = m_serviceGeneration;
    bool known = false;
    {
        // A connection keeps its peer: the one its events saw needs no
        // second look (which fails anyway once the peer has closed).
        std::lock_guard lock(m_peerLock);
        if (auto it = m_peers.find(session); it != m_peers.end()) {
            std::memcpy(block->address, it->second.address, sizeof block->address);
            block->port = it->second.port;
            m_peers.erase(it);
            known = true;
        }
    }
    if (!known)
        ReadPeer(session, *block);
    // Posted also when no peer is known (a connection reset before its first
    // request), so that the session is always taken out of the server's list.
    if (!ui::post(m_self.load(), WM_CLIENT_LEAVE, reinterpret_cast<ui::WParam>(block), reinterpret_cast<ui::LParam>(session),
                  [block] { delete block; }))
        delete block;
}

void CVaulthostDlg::GetDeviceList(void*, RecDeviceInfo* rows, int32_t* count) { *count = m_devices.DeviceList(rows); }

int CVaulthostDlg::GetDeviceName(void*, int32_t deviceId, char16_t* name)
{
    return m_devices.DeviceName(deviceId, name) ? 1 : 0;
}
