#pragma once
// What the device tree and device list tests share: a main frame double,
// a playback starter double, an installation in a real database loaded
// into a device map, the Client's resources and a parent window.

#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "devicemodel/DeviceMap.h"
#include "devicemodel/DeviceServices.h"
#include "devicemodel/IMainFrame.h"
#include "devicemodel/tests/TableTestDb.h"
#include "lang/CLanguage2.h"
#include "sharedwindows/ReplayStarter.h"
#include "toolkit/Skin.h"
#include "ui/Codes.h"
#include "ui/Menu.h"
#include "ui/ShellOpen.h"
#include "ui/testing/MessageLog.h"

void registerClientResources();

namespace client::testing {

// The main frame: records what it is sent and posted; rights by mask.
class FakeFrame : public devicemodel::IMainFrame {
public:
    struct Message {
        bool posted;
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
        bool operator==(const Message&) const = default;
    };
    intptr_t SendFrameMessage(uint32_t message, uintptr_t w, intptr_t l) override
    {
        messages.push_back({false, message, w, l});
        return 0;
    }
    bool PostFrameMessage(uint32_t message, uintptr_t w, intptr_t l) override
    {
        messages.push_back({true, message, w, l});
        return true;
    }
    bool CheckRight(uint32_t right, bool) override { return (rights & right) != 0; }
    void StopRecordingDevices() override { ++stopAll; }

    uint32_t rights = 0xFFFFFFFF;
    int stopAll = 0;
    std::vector<Message> messages;
};

class FakeStarter : public sharedwindows::IReplayStarter {
public:
    void StartReplay(const std::string& section, const std::u16string& argument) override
    {
        starts.push_back(section + " " + QString::fromStdU16String(argument).toStdString());
    }
    std::vector<std::string> starts;
};

// A menu item as the tests compare it: its ID ("sort" for the sort
// popup), with " grey" when it shows greyed.
inline std::vector<std::string> MenuItems(const ui::Menu& menu)
{
    std::vector<std::string> out;
    for (const ui::Menu::Item& item : menu.items()) {
        if (item.flags & ui::MF_SEPARATOR) continue;
        std::string text = item.submenu ? "sort" : std::to_string(item.id);
        if (item.flags & ui::MF_GRAYED) text += " grey";
        out.push_back(text);
    }
    return out;
}

// Two cameras, an encoder with two channels, a recorder with two and a
// relay server with channels 2 and 5, in a real database loaded into a
// device map.
class DevicePaneTest : public devicemodel::testing::TableTestDb {
protected:
    void SetUp() override
    {
        devicemodel::testing::TableTestDb::SetUp();
        registerClientResources();
        CLanguage2::setResourceRoot(QStringLiteral(TARVO_SOURCE_DIR "/resources"));
        CLanguage2::instance()->SetInitLang(6, QStringLiteral("client"));
        CLanguage2::instance()->SetLang(CLanguage2::kDefaultLang);
        SetSkin(2052);
        ASSERT_TRUE(parent.create("PaneParent", "", ui::WS_POPUP | ui::WS_VISIBLE, ui::Rect{0, 0, 600, 500},
                                  ui::WindowHandle::None));
        m_shellHook = ui::setShellOpenHook([this](const QUrl& url) {
            opened.push_back(url.toString().toStdString());
            return true;
        });
    }
    void TearDown() override
    {
        ui::setShellOpenHook(m_shellHook);
        sharedwindows::SetReplayStarter(nullptr);
        parent.destroyWindow();
        m_map.reset();
        devicemodel::SetDeviceServices({});
        devicemodel::testing::TableTestDb::TearDown();
    }

    void Insert(int32_t id, int32_t type, int32_t parentId, int32_t channel, const std::string& name,
                const std::string& host = "", int32_t count = 0)
    {
        Exec("INSERT INTO [Device] ([ID], [Type], [ParentID], [ChannelNum], [Name], [Host], [ChannelCount]) "
             "VALUES (?, ?, ?, ?, ?, ?, ?)",
             {id, type, parentId, channel, name, host, count});
    }
    void InsertInstallation()
    {
        Insert(10, devicemodel::kDeviceIpCamera, 0, 1, "Gate", "10.0.0.10");
        Insert(20, devicemodel::kDeviceIpCamera, 0, 1, "Yard", "192.168.1.2");
        Insert(30, devicemodel::kDeviceDvs, 0, 0, "Encoder", "10.0.0.30", 4);
        Insert(40, devicemodel::kDeviceChannel, 30, 1, "E1");
        Insert(50, devicemodel::kDeviceChannel, 30, 2, "E2");
        Insert(60, devicemodel::kDeviceRecorder, 0, 0, "Recorder", "10.0.0.60", 2);
        Insert(70, devicemodel::kDeviceChannel, 60, 1, "R1", "192.168.5.1");
        Insert(80, devicemodel::kDeviceChannel, 60, 2, "R2", "192.168.5.2");
        Insert(90, devicemodel::kDeviceRelayServer, 0, 0, "Relay", "10.0.0.90");
        Insert(100, devicemodel::kDeviceChannel, 90, 2, "T2", "172.16.0.2");
        Insert(110, devicemodel::kDeviceChannel, 90, 5, "T5", "172.16.0.5");
    }
    devicemodel::DeviceMap& Map()
    {
        if (!m_map) {
            m_map = std::make_unique<devicemodel::DeviceMap>(m_conn, devicemodel::DeviceMap::Services{});
            EXPECT_EQ(m_map->LoadDevices(), 1);
        }
        return *m_map;
    }
    devicemodel::CIDevice* Device(uint32_t id) { return Map().Find(id); }

    FakeFrame frame;
    FakeStarter starter;
    ui::testing::MessageLog parent;
    std::vector<std::string> opened;

private:
    std::unique_ptr<devicemodel::DeviceMap> m_map;
    ui::ShellOpenHook m_shellHook;
};

}  // namespace client::testing
