#pragma once
// The system configuration dialog (272): the local configuration, local
// recording and mail settings pages on one tab control, all editing one
// working copy of the frame's local settings record. After OK the caller
// takes Record(); Cancel leaves nothing changed. OK or Cancel while a test
// mail runs ends the test after the recipient in hand and closes then,
// without its result. GUI thread.

#include "client/dialogs/CLocalConfig.h"
#include "client/dialogs/CLocalRecord.h"
#include "client/dialogs/CSmtpConfigDlg.h"
#include "client/shell/LocalCfgRecord.h"
#include "ui/Dialog.h"

namespace client {

class CSystemConfig : public ui::Dialog {
public:
    static constexpr int kTemplateId = 272;
    static constexpr int kTab = 1278;

    CSystemConfig(ui::WindowHandle parent, const LocalCfgRecord& cfg);
    const LocalCfgRecord& Record() const { return m_cfg; }

    CLocalConfig& LocalPage() { return m_localPage; }
    CLocalRecord& RecordPage() { return m_recordPage; }
    CSmtpConfigDlg& SmtpPage() { return m_smtpPage; }
    // Shows the page of tab `index` (0 local, 1 recording, other mail).
    void ShowPage(int index);

protected:
    bool onInitDialog() override;
    void onOK() override;
    void onCancel() override;

private:
    LocalCfgRecord m_cfg;  // the working copy
    CLocalConfig m_localPage;
    CLocalRecord m_recordPage;
    CSmtpConfigDlg m_smtpPage;
};

}  // namespace client
