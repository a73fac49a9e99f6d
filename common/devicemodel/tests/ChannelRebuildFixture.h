#pragma once
// Test fixture of the channel rebuild: a system database file with a
// device map over it, and one recording double of every service of the
// frame, panes, trees and lists that the rebuild calls. The test's thread
// is the GUI thread; work posted to it waits until RunPosted.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devicemodel/ChannelRebuild.h"
#include "devicemodel/DeviceMap.h"
#include "devicemodel/DeviceServices.h"
#include "devicemodel/TableText.h"
#include "devicemodel/tests/FakeDevlink.h"
#include "devicemodel/tests/TableTestDb.h"

namespace devicemodel::testing {

// Every call on the services, in order, as "what args" texts (names as
// UTF-8, devices by ID), each with the thread that made it.
class RecordingServices : public IDeviceFrame,
                          public IOperationLog,
                          public IMessageBox,
                          public ITextSource,
                          public IVideoPaneSet,
                          public IGroupTree {
public:
    // What the doubles answer.
    int playMode = 0;
    bool pauseReached = true;
    std::function<void()> whilePausing;   // runs inside PausePtzPoll when set
    std::map<uint32_t, uint32_t> groups;  // device ID -> group slot << 8 | position
    std::set<uint32_t> unlisted;          // device IDs without a row in the device list
    const std::thread::id guiThread = std::this_thread::get_id();

    std::vector<std::string> Calls() const
    {
        std::lock_guard lock(m_lock);
        return m_calls;
    }
    // The calls that start with `what` and a blank.
    std::vector<std::string> Calls(const std::string& what) const
    {
        std::vector<std::string> found;
        for (const std::string& c : Calls())
            if (c.compare(0, what.size() + 1, what + " ") == 0 || c == what)
                found.push_back(c);
        return found;
    }
    // The calls made on another thread than the GUI thread.
    std::vector<std::string> CallsOffGui() const
    {
        std::lock_guard lock(m_lock);
        std::vector<std::string> found;
        for (size_t i = 0; i < m_calls.size(); ++i)
            if (m_threads[i] != guiThread)
                found.push_back(m_calls[i]);
        return found;
    }
    void ClearCalls()
    {
        std::lock_guard lock(m_lock);
        m_calls.clear();
        m_threads.clear();
    }
    size_t PostedCount() const
    {
        std::lock_guard lock(m_lock);
        return m_posted.size();
    }
    // Runs the posted work in order on the calling thread; how many ran.
    size_t RunPosted()
    {
        size_t ran = 0;
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(m_lock);
                if (m_posted.empty())
                    return ran;
                work = std::move(m_posted.front());
                m_posted.pop_front();
            }
            work();
            ++ran;
        }
    }
    // Drops the posted work without running it.
    void DropPosted()
    {
        std::deque<std::function<void()>> dropped;
        std::lock_guard lock(m_lock);
        dropped.swap(m_posted);
    }

    // IDeviceFrame
    void SetPopupTitle(uint32_t id, const std::u16string& name) override { Add("popuptitle", id, name); }
    void ClosePopupPlayers(uint32_t id) override { Add("closepopups", id); }
    uint32_t FindDeviceGroup(uint32_t id) override
    {
        std::lock_guard lock(m_lock);
        const auto it = groups.find(id);
        return it == groups.end() ? 0xFFFF : it->second;
    }
    void RemoveDeviceFromGroups(uint32_t id) override { Add("removegroups", id); }
    void DeleteLinkedEMapIcons(uint32_t id) override { Add("deleteicons", id); }
    int PlayMode() override { return playMode; }
    bool PausePtzPoll(std::chrono::milliseconds limit) override
    {
        Add("pause " + std::to_string(limit.count()));
        if (whilePausing) whilePausing();
        return pauseReached;
    }
    void ResumePtzPoll() override { Add("resume"); }
    bool OnGuiThread() override { return std::this_thread::get_id() == guiThread; }
    // Freed at once: no worker uses them here.
    void ReleaseDevices(std::vector<std::unique_ptr<CIDevice>>) override {}
    void PostToGui(std::function<void()> work) override
    {
        std::lock_guard lock(m_lock);
        m_posted.push_back(std::move(work));
    }

    // IOperationLog
    std::u16string LoggedInUser() override { return u"op"; }
    void WriteOperationLog(const OperationLogRecord& entry, int mailKind) override
    {
        Add("log " + Utf8(entry.user) + " " + std::to_string(mailKind) + " " + Utf8(entry.operation) + "|" +
            Utf8(entry.detail));
    }

    // IMessageBox
    void ShowMessage(const std::u16string& text) override { Add("message " + Utf8(text)); }

    // ITextSource: the Client's default texts of the IDs the rebuild uses.
    std::u16string TranslateString(int id) override
    {
        static const std::map<int, std::u16string> texts{
            {154, u"添加 "},
            {156, u"删除"},
            {235, u"操作数据库失败"},
            {280, u"系统内存不足!"},
            {324, u"Fail to connect the server!"},
            {325, u"invalid user/password!"},
            {363, u".........用户名不存在"},
            {364, u"..........用户已登录"},
        };
        const auto it = texts.find(id);
        return it == texts.end() ? u"?" : it->second;
    }

    // IVideoPaneSet
    void StopDevice(CIDevice* d, int forget) override { Add("panes.stop", d, forget); }
    void RecordDevice(CIDevice* d, int on, int a, int b) override
    {
        Add("panes.record " + Id(d) + " " + std::to_string(on) + " " + std::to_string(a) + " " + std::to_string(b));
    }
    void RestartDevice(CIDevice* d, int view, int record) override
    {
        Add("panes.restart " + Id(d) + " " + std::to_string(view) + " " + std::to_string(record));
    }
    void UpdateDeviceCaption(CIDevice* d) override { Add("panes.caption", d); }

    // The device tree ("tree.*" calls) and the device list ("list.*").
    class Tree : public IDeviceTree {
    public:
        explicit Tree(RecordingServices& owner) : m_owner(owner) {}
        void AddDevice(CIDevice* d) override { m_owner.Add("tree.add", d); }
        void AddDeviceWithChannels(CIDevice* d) override { m_owner.Add("tree.addall", d); }
        void DeleteDevice(CIDevice* d) override { m_owner.Add("tree.delete", d); }
        void UpdateDeviceText(CIDevice* d) override { m_owner.Add("tree.text", d); }
        void RefreshDeviceIcon(CIDevice* d) override { m_owner.Add("tree.icon", d, d->GetOnlineState()); }

    private:
        RecordingServices& m_owner;
    };
    class List : public IDeviceList {
    public:
        explicit List(RecordingServices& owner) : m_owner(owner) {}
        void AddDevice(CIDevice* d) override { m_owner.Add("list.add", d); }
        void AddDeviceWithChannels(CIDevice* d) override { m_owner.Add("list.addall", d); }
        void DeleteDevice(CIDevice* d) override { m_owner.Add("list.delete", d); }
        void DeleteDeviceAndChannels(CIDevice* d) override { m_owner.Add("list.deleteall", d); }
        int FindDevice(CIDevice* d) override { return m_owner.unlisted.count(d->GetID()) ? -1 : 0; }
        void UpdateDeviceColumn(CIDevice* d, DeviceListUpdate kind, int value) override
        {
            m_owner.Add("list.column " + Id(d) + " " + std::to_string(static_cast<int>(kind)) + " " +
                        std::to_string(value));
        }
        void SetColumnText(int row, int column, const std::u16string& text) override
        {
            m_owner.Add("list.text " + std::to_string(row) + " " + std::to_string(column) + " " + Utf8(text));
        }

    private:
        RecordingServices& m_owner;
    };
    Tree tree{*this};
    List list{*this};

    // IGroupTree
    void SetMemberText(int slot, int position, const std::u16string& text) override
    {
        Add("group.text " + std::to_string(slot) + " " + std::to_string(position) + " " + Utf8(text));
    }

    static std::string Utf8(const std::u16string& text)
    {
        std::string out;
        Utf8FromWide(text, out);
        return out;
    }

private:
    static std::string Id(const CIDevice* d) { return d ? std::to_string(d->GetID()) : "null"; }
    void Add(const std::string& call)
    {
        std::lock_guard lock(m_lock);
        m_calls.push_back(call);
        m_threads.push_back(std::this_thread::get_id());
    }
    void Add(const std::string& what, uint32_t id) { Add(what + " " + std::to_string(id)); }
    void Add(const std::string& what, uint32_t id, const std::u16string& text)
    {
        Add(what + " " + std::to_string(id) + " " + Utf8(text));
    }
    void Add(const std::string& what, const CIDevice* d) { Add(what + " " + Id(d)); }
    void Add(const std::string& what, const CIDevice* d, int value)
    {
        Add(what + " " + Id(d) + " " + std::to_string(value));
    }

    mutable std::mutex m_lock;  // guards every member below and `groups`; `unlisted` is the GUI thread's
    std::vector<std::string> m_calls;
    std::vector<std::thread::id> m_threads;
    std::deque<std::function<void()>> m_posted;
};

// A system database file, a device map over it with the recording
// services, and the rebuild on that map.
class ChannelRebuildDb : public TableTestDb {
protected:
    // One [Device] row; the other columns keep the table's defaults.
    struct Row {
        uint32_t id = 0;
        int32_t type = kDeviceChannel;
        uint32_t parent = 0;
        int32_t channelNum = 0;
        std::string name{};
        std::string host{};
        std::string user{};
        std::string password{};
        int32_t hostType = kHostAddress;
        int32_t httpPort = 80;
        int32_t rtspPort = 554;
        int32_t protocol = 1;
        int32_t transType = 0;
        std::string transSvrHost{};
        int32_t transSvrPort = 554;
    };

    void SetUp() override
    {
        TableTestDb::SetUp();
        DeviceServices ui;
        ui.frame = &mainFrame;
        ui.texts = &services;
        ui.panes = &services;
        ui.deviceTree = &services.tree;
        ui.deviceList = &services.list;
        ui.groupTree = &services;
        SetDeviceServices(ui);
        devices = std::make_unique<DeviceMap>(m_conn, DeviceMap::Services{&services, &services, &services});
    }
    void TearDown() override
    {
        services.DropPosted();  // before the rebuild that posted it goes
        rebuild.reset();
        devices.reset();
        SetDeviceServices({});
        TableTestDb::TearDown();
    }

    void Write(const Row& r)
    {
        Exec("INSERT INTO [Device] ([ID], [Type], [ParentID], [ChannelNum], [Name], [Host], [User], [Password], "
             "[HostType], [HttpPort], [RtspPort], [Protocol], [TransType], [TransSvrHost], [TransSvrPort]) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {int32_t(r.id), r.type, int32_t(r.parent), r.channelNum, r.name, r.host, r.user, r.password, r.hostType,
              r.httpPort, r.rtspPort, r.protocol, r.transType, r.transSvrHost, r.transSvrPort});
    }
    // Loads the map from the table and makes the rebuild over it.
    void Load(ChannelRebuild::Limits limits = {})
    {
        ASSERT_EQ(devices->LoadDevices(), 1);
        rebuild = std::make_unique<ChannelRebuild>(*devices, limits);
    }

    CIDevice* Object(uint32_t id) const { return devices->Find(id); }
    // "ID:ChannelNum:Name:Host" of the parent's channel objects, in list order.
    std::vector<std::string> Channels(uint32_t parentId) const
    {
        std::vector<std::string> out;
        const CIDevice* parent = devices->Find(parentId);
        for (int32_t i = 0; parent && i < parent->GetChannelCount(); ++i) {
            const CIDevice* c = parent->GetChannel(i);
            out.push_back(std::to_string(c->GetID()) + ":" + std::to_string(c->GetChannelNum()) + ":" +
                          RecordingServices::Utf8(c->GetName()) + ":" + RecordingServices::Utf8(c->GetHost()));
        }
        return out;
    }
    // The same of the parent's channel rows, in ID order.
    std::vector<std::string> ChannelRows(uint32_t parentId)
    {
        tarvo::store::Recordset rs;
        EXPECT_EQ(tarvo::store::OpenRecordset(m_conn, rs,
                                              "SELECT [ID], [ChannelNum], [Name], [Host] FROM [Device] "
                                              "WHERE [ParentID] = ? ORDER BY [ID]",
                                              {int32_t(parentId)}),
                  1);
        std::vector<std::string> out;
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
            out.push_back(rs.GetField("ID").ToText() + ":" + rs.GetField("ChannelNum").ToText() + ":" +
                          rs.GetField("Name").ToText() + ":" + rs.GetField("Host").ToText());
        return out;
    }

    RecordingFrame mainFrame;
    RecordingServices services;
    std::unique_ptr<DeviceMap> devices;
    std::unique_ptr<ChannelRebuild> rebuild;
};

}  // namespace devicemodel::testing
