#pragma once
// The base of the device configuration pane's property pages: a child
// dialog that edits one device object at a time and hands it to the pane
// after Save (button 1, enabled by the operator's edits). A page checks
// everything before it changes the object: a refusal leaves the object,
// which running live views read, as it was. Enter and Escape do nothing.
// GUI thread only.

#include <functional>

#include "ui/Dialog.h"

namespace devicemodel {
class CIDevice;
}  // namespace devicemodel

namespace client {

class IDeviceConfigFrame;

class CDevicePage : public ui::Dialog {
public:
    static constexpr int kSaveButton = 1;
    // Sets the page's values on the device with the change and writes its
    // row (the pane does both); false when the row could not be written and
    // the device kept its values.
    using Change = std::function<void(devicemodel::CIDevice&)>;
    using SaveHandler = std::function<bool(devicemodel::CIDevice&, const Change&)>;

    CDevicePage(int templateId, IDeviceConfigFrame& frame, SaveHandler save);

    // Fills the page from the device; nothing for null.
    virtual void LoadDevice(devicemodel::CIDevice* device) = 0;
    devicemodel::CIDevice* Device() const { return m_device; }
    bool SaveEnabled() const;
    // A page has no default button: Enter never presses Save.
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

protected:
    // Enables Save on each listed control's change (edits, lists, buttons).
    void SaveOnChange(std::initializer_list<int> edits, std::initializer_list<int> lists,
                      std::initializer_list<int> buttons);
    void EnableSave(bool enable);
    // Save: the page checks its values, then hands the device on with the
    // change that applies them. Save stays enabled when the write failed,
    // so that the operator's values stay on the page.
    virtual void Save() = 0;
    void Saved(const Change& change);
    void onOK() override { Save(); }
    void onCancel() override {}

    IDeviceConfigFrame& m_frame;
    devicemodel::CIDevice* m_device = nullptr;

private:
    SaveHandler m_save;
};

}  // namespace client
