// The dialog's side of the record file server: what the server's session
// threads report and ask.

#include "CVaulthostDlg.h"

#include <QString>
#include <cstring>
#include <mutex>

#include "log/Log.h"
#include "profile/Utf8.h"
#include "store/AccessDb.h"
#include "ui/Post.h"

using namespace tarvo::store;

namespace {

constexpr int kDeviceTypeEncoder = 1;
constexpr int kDeviceTypeCamera = 3;
// UTF-16 units of a name for GetDeviceName, before its terminator.
constexpr qsizetype kMaxNameUnits = 126;

}  // namespace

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
    const bool read = ReadPeer(session, *block);
    {
        std::lock_guard lock(m_peerLock);
        if (auto it = m_peers.find(session); it != m_peers.end()) {
            if (!read) {  // the peer has closed: the one its last event saw
                std::memcpy(block->address, it->second.address, sizeof block->address);
                block->port = it->second.port;
            }
            m_peers.erase(it);
        }
    }
    // Posted also when no peer is known (a connection reset before its first
    // request), so that the session is always taken out of the server's list.
    if (!ui::post(m_self.load(), WM_CLIENT_LEAVE, reinterpret_cast<ui::WParam>(block), reinterpret_cast<ui::LParam>(session),
                  [block] { delete block; }))
        delete block;
}

void CVaulthostDlg::GetDeviceList(void*, RecDeviceInfo* rows, int32_t* count)
{
    Recordset rs;
    if (!OpenRecordset(SystemDatabase(), rs, "SELECT [ID], [Type], [Name] FROM [Device] ORDER BY [ID] ASC")) {
        Log("Vaulthost: the device list cannot be read: %s", LastDatabaseError().c_str());
        return;
    }
    int32_t filled = 0;
    for (rs.MoveFirst(); !rs.IsEOF() && filled < kMaxDevices; rs.MoveNext()) {
        const int32_t type = rs.GetField("Type").AsInt32();
        if (type != kDeviceTypeEncoder && type != kDeviceTypeCamera)
            continue;
        RecDeviceInfo& row = rows[filled++];
        row.id = rs.GetField("ID").AsInt32();
        row.type = type;
        // UTF-8, cut to 127 bytes at a character boundary.
        const std::string& name = GetFieldText(rs.GetField("Name"));
        const size_t length = tarvo::text::Utf8PrefixLength(name, sizeof row.name - 1);
        std::memcpy(row.name, name.data(), length);
        row.name[length] = '\0';
    }
    *count = filled;
}

int CVaulthostDlg::GetDeviceName(void*, int32_t deviceId, char16_t* name)
{
    Recordset rs;
    if (!OpenRecordset(SystemDatabase(), rs, "SELECT [Name] FROM [Device] WHERE [ID] = ?", {deviceId})) {
        Log("Vaulthost: device %d cannot be read: %s", deviceId, LastDatabaseError().c_str());
        return 0;
    }
    if (rs.GetRecordCount() == 0)
        return 0;
    QString text;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
        text = QString::fromStdString(GetFieldText(rs.GetField("Name")));
    qsizetype units = std::min(text.size(), kMaxNameUnits);
    if (units < text.size() && text.at(units - 1).isHighSurrogate())
        --units;  // a character of two units is not cut in half
    std::memcpy(name, text.utf16(), static_cast<size_t>(units) * sizeof(char16_t));
    name[units] = u'\0';
    return 1;
}
