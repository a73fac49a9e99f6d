/*
 * Lets the user choose a listen address and a port; the port travels through doDataExchange, while
 * the address is moved by hand in onInitDialog and onOK.
 */
#include "vault/vaulthost/CConfigDlg.h"

#include "lang/CLanguage2.h"
#include "ui/DataExchange.h"
#include "ui/controls/ComboBox.h"
#include "vault/vaulthost/ListenAddresses.h"

namespace {
constexpr int kAddressList = 1005;
constexpr int kPortEdit = 1006;
}  // namespace

CConfigDlg::CConfigDlg(ui::WindowHandle parent) : ui::Dialog(kTemplateId, parent) {}

bool CConfigDlg::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    const ui::ComboBox list(getDlgItem(kAddressList));
    for (const std::string& address : ListenAddressChoices())
        list.addString(QString::fromStdString(address));
    // A stored address that is no longer among the choices falls back to the first entry.
    const int current = list.findStringExact(-1, m_address);
    list.setCurSel(current >= 0 ? current : 0);
    updateData(false);
    return true;
}

void CConfigDlg::doDataExchange(ui::DataExchange& dx)
{
    dx.integer(kPortEdit, m_port, kMinPort, kMaxPort);
}

void CConfigDlg::onOK()
{
    // A failed exchange keeps the dialog open and leaves m_address as it was.
    if (!updateData(true))
        return;
    const ui::ComboBox list(getDlgItem(kAddressList));
    m_address = list.getCurSel() >= 0 ? list.getLBText(list.getCurSel()) : QString();
    endDialog(ui::IDOK);
}
