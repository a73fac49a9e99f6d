// The main frame's settings commands: the system configuration dialog
// (local configuration, recording and mail) on a copy of the frame's local
// settings; OK hands the result to the housekeeping, which stores and
// applies it.

#include "CMainFrame.h"

#include "client/dialogs/CSystemConfig.h"
#include "client/shell/FrameHousekeeping.h"
#include "ui/Codes.h"

void CMainFrame::OnSystemConfig()
{
    if (!m_app.CheckRight(kRightLocalConfig, true)) return;
    client::CSystemConfig dlg(handle(), m_localCfg.Snapshot());
    if (dlg.doModal() != ui::IDOK) return;
    m_housekeeping->ApplySystemConfig(dlg.Record());
}
