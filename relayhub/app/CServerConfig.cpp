/*
 * Moves the relay's settings between the caller's members and the dialog's controls. onInitDialog
 * fills the controls through WriteValues, after which each edit runs a change handler that either
 * reads the fields into the members or writes the last good values back. doDataExchange serves
 * both directions, and onOK makes the final checks. The port and viewer limit therefore change
 * while the operator types, but m_listenIP only on OK, so the caller must use the values only
 * after IDOK.
 */
#include "relayhub/app/CServerConfig.h"

#include "net/LocalIPv4Addresses.h"
#include "relayhub/core/RelayhubStart.h"
#include "store/CommonHelpers.h"
#include "textids/Relayhub.h"
#include "toolkit/Translate.h"
#include "ui/DataExchange.h"
#include "ui/MessageBox.h"
#include "ui/controls/ComboBox.h"

namespace relayhub {
namespace {

// Accepts an empty text too, so a field the operator has just cleared is not refilled at once but
// goes on to updateData.
bool AllDigits(const QString& text)
{
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

}  // namespace

CServerConfig::CServerConfig(ui::WindowHandle parent) : ui::Dialog(kTemplateId, parent)
{
    onCommand(ui::EN_CHANGE, kPortEdit, [this] { OnChangePort(); });
    onCommand(ui::EN_CHANGE, kStreamsEdit, [this] { OnChangeStreams(); });
}

bool CServerConfig::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    const ui::ComboBox list(getDlgItem(kAddressList));
    for (const auto& own : tarvo::net::LocalIPv4Addresses())
        list.addString(QString::fromStdString(tarvo::net::DottedIPv4(own.address)));
    // An address that this computer no longer has is not found, and the first one in the list is
    // selected instead; OK then hands that one to the caller.
    const int current = list.findStringExact(-1, m_listenIP);
    list.setCurSel(current >= 0 ? current : 0);
    checkDlgButton(kAutoStartCheck, tarvo::store::IsAutoStartSet(kAutoStartName));
    WriteValues();
    return true;
}

void CServerConfig::WriteValues()
{
    // Writing the fields raises the same change notifications as typing; the flag makes both
    // handlers return early, so they neither read half-written fields nor call back into here.
    m_writing = true;
    updateData(false);
    m_writing = false;
}

void CServerConfig::OnChangePort()
{
    if (m_writing)
        return;
    // The range is not tested here, because typing 8554 passes through 8, 85 and 855; onOK judges
    // the finished number.
    if (!AllDigits(getDlgItemText(kPortEdit))) {
        WriteValues();
        return;
    }
    updateData(true);
}

void CServerConfig::OnChangeStreams()
{
    if (m_writing)
        return;
    const QString text = getDlgItemText(kStreamsEdit);
    // With 5 in the field, typing 1 gives 51, which is above the limit of 50, so the 5 accepted
    // before is written back.
    if (!AllDigits(text) || text.toLongLong() > kMaxTransPerChannel) {
        WriteValues();
        return;
    }
    updateData(true);
}

void CServerConfig::doDataExchange(ui::DataExchange& dx)
{
    dx.integer(kPortEdit, m_rtspPort);
    dx.integer(kStreamsEdit, m_transPerChannel, 0, kMaxTransPerChannel);
}

void CServerConfig::onOK()
{
    if (!updateData(true))
        return;
    // 554 and 2000 pass, 1999 and 65536 are refused; the dialog stays open with the values as
    // typed.
    if (m_rtspPort != 554 && (m_rtspPort < 2000 || m_rtspPort > 65535)) {
        ui::messageBox(handle(), tr(textids::relayhub::kPort554OrFrom2000Up), ui::MB_OK);
        return;
    }
    const ui::ComboBox list(getDlgItem(kAddressList));
    if (list.getCurSel() < 0) {
        // Without an address of this computer there is nothing to listen on.
        ui::messageBox(handle(), tr(textids::relayhub::kThisComputerHasNoIPv4Address), ui::MB_OK);
        return;
    }
    m_listenIP = list.getLBText(list.getCurSel());
    // Comes after every check, so a refused OK leaves the autostart entry as it was.
    if (isDlgButtonChecked(kAutoStartCheck))
        tarvo::store::SetAutoStart(kAutoStartName);
    else
        tarvo::store::RemoveAutoStart(kAutoStartName);
    endDialog(ui::IDOK);
}

}  // namespace relayhub
