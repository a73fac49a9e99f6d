/*
 * Turns the operator's edits into an enabled Save button and passes a finished change to the
 * owner's save handler, disabling the button again once the handler reports success.
 */
#include "client/dialogs/CDevicePage.h"

#include <QWidget>

#include "devicemodel/CIDevice.h"
#include "ui/Codes.h"
#include "ui/Messages.h"

namespace client {

CDevicePage::CDevicePage(int templateId, IDeviceConfigFrame& frame, SaveHandler save)
    : Dialog(templateId), m_frame(frame), m_save(std::move(save))
{
}

void CDevicePage::SaveOnChange(std::initializer_list<int> edits, std::initializer_list<int> lists,
                               std::initializer_list<int> buttons)
{
    for (int id : edits)
        onCommand(ui::EN_CHANGE, id, [this] { EnableSave(true); });
    for (int id : lists)
        onCommand(ui::CBN_SELCHANGE, id, [this] { EnableSave(true); });
    for (int id : buttons)
        onCommand(ui::BN_CLICKED, id, [this] { EnableSave(true); });
}

ui::LResult CDevicePage::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    if (message == ui::DM_GETDEFID) return 0;
    return ui::Dialog::windowProc(message, w, l);
}

void CDevicePage::EnableSave(bool enable)
{
    // Does nothing while the page has no such control.
    if (QWidget* save = control(kSaveButton))
        save->setEnabled(enable);
}

bool CDevicePage::SaveEnabled() const
{
    const QWidget* save = control(kSaveButton);
    return save && save->isEnabled();
}

void CDevicePage::Saved(const Change& change)
{
    // Without a handler or a loaded device nothing is called; in that case, and when the handler
    // returns false, Save keeps its state and the edits can be sent again.
    if (m_save && m_device && m_save(*m_device, change))
        EnableSave(false);
}

}  // namespace client
