/*
 * Lets a test run the device configuration pane without a user, over devices loaded from a
 * database file. SetUp prepares resources, language and skin and then publishes the base class's
 * device map through a pointer that the frame double holds by reference. Open loads the devices
 * once and creates the pane on that frame; helpers then read back its tree and the device table as
 * text for comparison. TearDown removes the pane before the base class takes away the map beneath
 * it.
 */
#pragma once
// What the device configuration tests share: a device map over a real
// database file with recording doubles of the frame's services, a frame
// double with the uniqueness rules, and the Client's templates, strings and
// skin.

#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <vector>

#include "client/dialogs/CDevConfigPane.h"
#include "client/dialogs/IDeviceConfigFrame.h"
#include "devicemodel/ScheduleList.h"
#include "devicemodel/TriggerMap.h"
#include "devicemodel/tests/ChannelRebuildFixture.h"
#include "lang/CLanguage2.h"
#include "toolkit/Skin.h"
#include "ui/testing/DialogScript.h"
#include "ui/testing/MessageBoxScript.h"

void registerClientResources();
void registerClientDialogs();

namespace client::testing {

// The frame: the device map, the uniqueness rules over it, the default
// password and the error box.
class FakeConfigFrame : public IDeviceConfigFrame {
public:
    // Takes a reference to the pointer, not its value: the fixture builds this frame while the
    // pointer is still null and fills it in SetUp. The device calls must wait until then.
    explicit FakeConfigFrame(devicemodel::DeviceMap*& devices) : m_devices(devices) {}
    devicemodel::DeviceMap& Devices() override { return *m_devices; }
    devicemodel::ScheduleList& Schedules() override { return schedules; }
    devicemodel::TriggerMap& Triggers() override { return triggers; }
    bool HasRight(uint32_t right) override { return (rights & right) != 0; }
    // Returns 1 when the name is free and 0 when it is taken. Channels do not count, and the
    // device with the given ID is skipped, so saving a device under its own name passes.
    int IsDeviceNameUnique(const std::u16string& name, uint32_t id) override
    {
        for (const auto& [key, d] : m_devices->Devices())
            if (d->GetType() != devicemodel::kDeviceChannel && key != id && d->GetName() == name) return 0;
        return 1;
    }
    // Host and port must both match to clash: the same host on ports 554 and 8554 counts as two
    // addresses. Channels and the device itself are skipped as above.
    int IsDeviceAddressUnique(const std::u16string& host, int32_t port, uint32_t id) override
    {
        for (const auto& [key, d] : m_devices->Devices())
            if (d->GetType() != devicemodel::kDeviceChannel && key != id && d->GetHost() == host && d->GetRtspPort() == port)
                return 0;
        return 1;
    }
    std::u16string DefaultDevicePassword() override { return password; }
    void ShowErrorBox(const std::u16string& text) override { errors.push_back(QString::fromStdU16String(text)); }
    std::chrono::milliseconds PtzPauseLimit() override { return std::chrono::milliseconds(250); }

    std::u16string password = u"tvkor";
    devicemodel::ScheduleList schedules;
    devicemodel::TriggerMap triggers;
    uint32_t rights = 0xFFFFFFFF;
    std::vector<QString> errors;

private:
    devicemodel::DeviceMap*& m_devices;
};

class DevConfigTest : public devicemodel::testing::ChannelRebuildDb {
protected:
    void SetUp() override
    {
        devicemodel::testing::ChannelRebuildDb::SetUp();
        registerClientResources();
        registerClientDialogs();
        CLanguage2::setResourceRoot(QStringLiteral(TARVO_SOURCE_DIR "/resources"));
        CLanguage2::instance()->SetInitLang(6, QStringLiteral("client"));
        CLanguage2::instance()->SetLang(CLanguage2::kDefaultLang);
        SetSkin(2052);
        // From here on the frame reaches the map, through its reference to this pointer.
        map = devices.get();
    }
    void TearDown() override
    {
        // The window goes first, then the pane object, while the map and the frame it uses still
        // exist.
        if (pane) pane->destroyWindow();
        pane.reset();
        devicemodel::testing::ChannelRebuildDb::TearDown();
    }

    // Loads the installation and opens the pane (modeless, so that the test
    // drives it) in the mode.
    void Open(int mode, devicemodel::CIDevice* preselect = nullptr, CDevConfigPane::Limits limits = {})
    {
        // Loading happens once, so a test can open the pane again in another mode over the same
        // device objects.
        if (!loaded) {
            ASSERT_EQ(devices->LoadDevices(), 1);
            loaded = true;
        }
        pane = std::make_unique<CDevConfigPane>(frame, mode, preselect, ui::WindowHandle::None, limits);
        ASSERT_TRUE(pane->createModeless());
    }
    // The pane's tree, one "indent text image" line per item.
    std::vector<std::string> TreeLines() const
    {
        std::vector<std::string> out;
        const ui::TreeCtrl tree = pane->Tree();
        // Held in a std::function so that it can call itself. It lists an item, then its children
        // one space deeper, then the next sibling.
        std::function<void(ui::TreeItem, int)> walk = [&](ui::TreeItem item, int depth) {
            for (; item; item = tree.getNextSiblingItem(item)) {
                int image = -1, selected = -1;
                tree.getItemImage(item, image, selected);
                out.push_back(std::string(size_t(depth), ' ') + tree.getItemText(item).toStdString() + " " +
                              std::to_string(image));
                walk(tree.getChildItem(item), depth + 1);
            }
        };
        walk(tree.getRootItem(), 0);
        return out;
    }
    ui::TreeItem FindItem(const QString& text) const
    {
        const ui::TreeCtrl tree = pane->Tree();
        // Searches depth first and returns the first match, so with equal captions the upper item
        // wins. The result is 0 if none matches.
        std::function<ui::TreeItem(ui::TreeItem)> find = [&](ui::TreeItem item) -> ui::TreeItem {
            for (; item; item = tree.getNextSiblingItem(item)) {
                if (tree.getItemText(item) == text) return item;
                if (ui::TreeItem found = find(tree.getChildItem(item))) return found;
            }
            return 0;
        };
        return find(tree.getRootItem());
    }
    static QString Tr(int id) { return CLanguage2::instance()->TranslateString(id); }
    // The condition is pasted into the query as SQL, and the default matches every row. Sorting by
    // ID keeps the dump comparable between runs.
    std::string Rows(const std::string& where = "1 = 1")
    {
        return Dump("SELECT [ID], [Type], [ParentID], [ChannelNum], [Name], [Host] FROM [Device] WHERE " + where +
                    " ORDER BY [ID]");
    }

    // Declared before the frame, whose initializer binds to it.
    devicemodel::DeviceMap* map = nullptr;
    FakeConfigFrame frame{map};
    std::unique_ptr<CDevConfigPane> pane;
    bool loaded = false;
};

}  // namespace client::testing
