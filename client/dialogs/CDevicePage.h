#pragma once
// The base of the device configuration pane's property pages: a child
// dialog that edits one device object at a time and hands it to the pane
// after Save (button 1, enabled by the operator's edits). A page checks
// everything before it changes the object: a refusal leaves the object,
// which running live views read, as it was. Enter and Escape do nothing.
// GUI thread only.

#include <functional>

#include "ui/Dialog.h"

namespace client {

class CIDevice;
class IDeviceConfigFrame;

class CDevicePage : public ui::Dialog {
public:
    static constexpr int kSaveButton = 1;
    // Runs after Save has changed the device (the pane writes it).
    using SaveHandler = std::function<void(CIDevice&)>;

    CDevicePage(int templateId, IDeviceConfigFrame& frame, SaveHandler save);

    // Fills the page from the device; nothing for null.
    virtual void LoadDevice(CIDevice* device) = 0;
    CIDevice* Device() const { return m_device; }
    bool SaveEnabled() const;
    // A page has no default button: Enter never presses Save.
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

protected:
    // Enables Save on each listed control's change (edits, lists, buttons).
    void SaveOnChange(std::initializer_list<int> edits, std::initializer_list<int> lists,
                      std::initializer_list<int> buttons);
    void EnableSave(bool enable);
    // Save: the page checks and applies its values, then hands the device on.
    virtual void Save() = 0;
    void Saved();
    void onOK() override { Save(); }
    void onCancel() override {}

    IDeviceConfigFrame& m_frame;
    CIDevice* m_device = nullptr;

private:
    SaveHandler m_save;
};

}  // namespace client
