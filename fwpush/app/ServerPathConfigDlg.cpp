/*
 * Shows the caller's address and port in the dialog and hands back what the operator accepts.
 * onInitDialog fills the controls from m_address and m_port; onOK checks the port and stores both
 * members just before it closes the dialog.
 */
#include "fwpush/app/ServerPathConfigDlg.h"

#include "fwpush/app/FwpushSettings.h"
#include "toolkit/Translate.h"

#include "lang/CLanguage2.h"
#include "net/LocalIPv4Addresses.h"
#include "textids/Fwpush.h"
#include "ui/Codes.h"
#include "ui/MessageBox.h"
#include "ui/controls/ComboBox.h"

namespace fwpush {

ServerPathConfigDlg::ServerPathConfigDlg(ui::WindowHandle parent) : ui::Dialog(kTemplateId, parent) {}

bool ServerPathConfigDlg::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    const ui::ComboBox list(getDlgItem(kAddressList));
    for (const auto& local : tarvo::net::LocalIPv4Addresses())
        list.addString(QString::fromStdString(tarvo::net::DottedIPv4(local.address)));
    const int current = list.findStringExact(-1, m_address);
    // An address this computer no longer has falls back to the first entry of the list.
    list.setCurSel(current >= 0 ? current : 0);
    setDlgItemText(kPortEdit, m_port);
    return true;
}

void ServerPathConfigDlg::onOK()
{
    const QString port = getDlgItemText(kPortEdit);
    const std::u16string digits = port.toStdU16String();
    // Digits only rules out signs and blanks, and the limit of five keeps toInt from overflowing.
    bool valid = !digits.empty() && digits.size() <= 5 && IsDigitsOnly(digits);
    if (valid) {
        const int value = port.toInt();
        valid = value >= kMinPort && value <= kMaxPort;
    }
    if (!valid) {
        ui::messageBox(handle(), tr(textids::fwpush::kEnterWholeNumberInRange).arg(kMinPort).arg(kMaxPort),
                       ui::MB_OK | ui::MB_ICONWARNING);
        // Puts back the last accepted port; the dialog stays open because endDialog is not
        // reached.
        setDlgItemText(kPortEdit, m_port);
        return;
    }
    // Ports below 1024 need privilege on this system: the operator
    // confirms knowing what it takes.
    if (port.toInt() < kFirstFreePort && ui::messageBox(handle(), tr(textids::fwpush::kPortIsBelow1024).arg(port),
                                                        ui::MB_YESNO | ui::MB_ICONWARNING) != ui::IDYES)
        return;
    m_port = port;
    const ui::ComboBox list(getDlgItem(kAddressList));
    // With nothing selected, as when the list is empty, the caller's address is kept.
    if (list.getCurSel() >= 0) m_address = list.getLBText(list.getCurSel());
    endDialog(ui::IDOK);
}

}  // namespace fwpush
