#pragma once
// The local configuration page (141) of the system configuration dialog:
// log retention, autostart, the layout up to which panes show main streams,
// and the hidden reconnection, default layout, lock time, watchdog and
// stream choices, which still travel through the page unchanged. It edits
// the dialog's working record. GUI thread.

#include "client/liveview/CWndLayoutCtrl.h"
#include "client/shell/LocalCfgRecord.h"
#include "ui/Dialog.h"

namespace client {

class CLocalConfig : public ui::Dialog {
public:
    static constexpr int kTemplateId = 141;
    enum Control {
        kAlarmLogReserved = 1097,
        kOpLogReserved = 1098,
        kReconnectCount = 1099,
        kAutoRun = 1111,
        kWatchdog = 1112,
        kDefaultPanes = 1125,
        kLockTime = 1278,
        kGridLimitLabel = 1280,
        kGridLimitList = 1281,
        kSubStreamOnly = 1282,
        kBothStreams = 1283,
        kLayoutPicker = 1284,
    };

    explicit CLocalConfig(LocalCfgRecord& cfg);
    // Reads the page into the record; always succeeds.
    void SaveLocalPage();
    const CWndLayoutCtrl& LayoutPicker() const { return m_layout; }

protected:
    bool onInitDialog() override;
    void doDataExchange(ui::DataExchange& dx) override;

private:
    void EnableGridLimitList(bool enable);

    LocalCfgRecord& m_cfg;
    int m_autoRun = 0;
    int m_watchdog = 0;
    bool m_hasPicker = false;
    CWndLayoutCtrl m_layout;
};

}  // namespace client
