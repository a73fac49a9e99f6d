/*
 * Copies a settings record into the page's controls at init and back when SaveLocalPage is called.
 * The check boxes travel through m_autoRun and m_watchdog by data exchange; the lists, stream
 * buttons and layout picker are read directly. The record is not written before SaveLocalPage, so
 * leaving out that call drops the edits.
 */
#include "client/dialogs/CLocalConfig.h"

#include "client/dialogs/SettingsLists.h"
#include "lang/CLanguage2.h"
#include "ui/Codes.h"
#include "ui/DataExchange.h"
#include "ui/controls/ControlRef.h"

namespace client {

namespace {

// List 1099: item 0 stands for -1 (retry for ever), item 1 for 0.
constexpr int kReconnectForEver = 0;
constexpr int kReconnectNever = 1;

}  // namespace

// Keeps a reference to cfg, so the record must outlive the page. The two stream buttons switch the
// grid limit list, which is enabled only for the both-streams choice.
CLocalConfig::CLocalConfig(LocalCfgRecord& cfg) : ui::Dialog(kTemplateId), m_cfg(cfg)
{
    onCommand(ui::BN_CLICKED, kSubStreamOnly, [this] {
        if (isDlgButtonChecked(kSubStreamOnly)) EnableGridLimitList(false);
    });
    onCommand(ui::BN_CLICKED, kBothStreams, [this] {
        if (isDlgButtonChecked(kBothStreams)) EnableGridLimitList(true);
    });
}

void CLocalConfig::EnableGridLimitList(bool enable)
{
    ui::ControlRef(getDlgItem(kGridLimitList)).enableWindow(enable);
    ui::ControlRef(getDlgItem(kGridLimitLabel)).enableWindow(enable);
}

bool CLocalConfig::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    using settings::SelectNumber;
    SelectNumber(ui::ComboBox(getDlgItem(kAlarmLogReserved)), m_cfg.AlarmLogReserved);
    const ui::ComboBox reconnect(getDlgItem(kReconnectCount));
    // The values -1 and 0 have items of their own. A count of 5, say, goes to SelectNumber with
    // index 2, the first after those two.
    if (m_cfg.ReconnectCount == -1)
        reconnect.setCurSel(kReconnectForEver);
    else if (m_cfg.ReconnectCount == 0)
        reconnect.setCurSel(kReconnectNever);
    else
        SelectNumber(reconnect, m_cfg.ReconnectCount, kReconnectNever + 1);
    SelectNumber(ui::ComboBox(getDlgItem(kOpLogReserved)), m_cfg.OpLogReserved);
    SelectNumber(ui::ComboBox(getDlgItem(kDefaultPanes)), m_cfg.DefaultPaneWindows);
    SelectNumber(ui::ComboBox(getDlgItem(kLockTime)), m_cfg.LockTime);
    m_autoRun = m_cfg.AutoRun != 0;
    m_watchdog = m_cfg.StartWatchDog != 0;
    checkDlgButton(kBothStreams, m_cfg.ConnectBothStreams != 0);
    checkDlgButton(kSubStreamOnly, m_cfg.ConnectBothStreams == 0);
    // Setting a check state from code sends no BN_CLICKED, so the constructor's handlers do not
    // run and the list has to be disabled here.
    if (!m_cfg.ConnectBothStreams) EnableGridLimitList(false);
    SelectNumber(ui::ComboBox(getDlgItem(kGridLimitList)), m_cfg.PriStreamGridLimit);
    // If the picker cannot be attached, m_hasPicker is false and SaveLocalPage keeps the record's
    // PriStreamGridLimit.
    m_hasPicker = m_layout.SubclassWindow(getDlgItem(kLayoutPicker));
    if (m_hasPicker) {
        m_layout.CalcLayoutRects();
        m_layout.CountToIndex(m_cfg.PriStreamGridLimit);
    }
    updateData(false);
    return true;
}

void CLocalConfig::doDataExchange(ui::DataExchange& dx)
{
    dx.check(kAutoRun, m_autoRun);
    dx.check(kWatchdog, m_watchdog);
}

void CLocalConfig::SaveLocalPage()
{
    // Must precede the copies of m_autoRun and m_watchdog below, or the values loaded at init
    // would be saved again.
    updateData(true);
    using settings::SelectedNumber;
    m_cfg.AlarmLogReserved = SelectedNumber(ui::ComboBox(getDlgItem(kAlarmLogReserved)), m_cfg.AlarmLogReserved);
    const ui::ComboBox reconnect(getDlgItem(kReconnectCount));
    const int selected = reconnect.getCurSel();
    // Item 0 maps back to -1, mirroring onInitDialog; the other items go through SelectedNumber.
    if (selected == kReconnectForEver)
        m_cfg.ReconnectCount = -1;
    else
        m_cfg.ReconnectCount = SelectedNumber(reconnect, m_cfg.ReconnectCount);
    m_cfg.OpLogReserved = SelectedNumber(ui::ComboBox(getDlgItem(kOpLogReserved)), m_cfg.OpLogReserved);
    m_cfg.DefaultPaneWindows = SelectedNumber(ui::ComboBox(getDlgItem(kDefaultPanes)), m_cfg.DefaultPaneWindows);
    m_cfg.AutoRun = m_autoRun;
    m_cfg.StartWatchDog = m_watchdog;
    m_cfg.ConnectBothStreams = isDlgButtonChecked(kBothStreams) ? 1 : 0;
    m_cfg.LockTime = SelectedNumber(ui::ComboBox(getDlgItem(kLockTime)), m_cfg.LockTime);
    if (m_hasPicker) m_cfg.PriStreamGridLimit = m_layout.IndexToCount();
}

}  // namespace client
