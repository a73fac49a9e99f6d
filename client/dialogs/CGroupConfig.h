#pragma once
// The group configuration dialog (284): moves cameras and channels into
// and out of one group at a time, the group chosen from every group slot
// of the panes that exist. Each Add or Remove saves the group at once, or
// is undone when the save is refused; Changed() tells the opener to fill
// the group tree again. GUI thread.

#include <QString>
#include <cstdint>

#include "devicemodel/GroupSlots.h"
#include "ui/Dialog.h"

namespace devicemodel {
class CIDevice;
class DeviceMap;
}  // namespace devicemodel

namespace client {

class CGroupConfig : public ui::Dialog {
public:
    static constexpr int kTemplateId = 284;
    enum Control {
        kAdd = 1057,
        kRemove = 1058,
        kAvailable = 1279,
        kMembers = 1280,
        kDeviceTree = 1323,
        kGroup = 1324,
    };

    CGroupConfig(ui::WindowHandle parent, const devicemodel::DeviceMap& devices, devicemodel::GroupSlots& groups, int paneCount);

    // A group was saved while the dialog ran.
    bool Changed() const { return m_changed; }
    // The device is a member of a group of a pane that exists.
    bool IsDeviceInAnyGroup(uint32_t deviceId) const;
    // The slot of the selected group; -1 when none.
    int SelectedSlot() const;

protected:
    bool onInitDialog() override;

private:
    // Appends the source's row (none for a device that is no source).
    void AppendRow(int list, devicemodel::CIDevice* device) const;
    void FillAvailable();
    void FillMembers();
    void OnAdd();
    void OnRemove();
    // Saves the slot's group and its members; when the save is refused, the
    // slot gets back its state `before` the change and the lists show it.
    void Save(int slot, const devicemodel::GroupSlot& before);

    const devicemodel::DeviceMap& m_devices;
    devicemodel::GroupSlots& m_groups;
    int m_paneCount;
    bool m_changed = false;
};

}  // namespace client
