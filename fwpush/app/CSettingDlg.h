#pragma once
// The upgrade page (template 130), as far as the file server needs it: its
// tool bar, whose items start and stop the server, end the program and open
// the About box, the Clear log button, and the server path with its Modify
// button (the server address dialog). Commands go to the main window as
// posted WM_COMMAND. GUI thread only.

#include <QString>
#include <functional>
#include <memory>

#include "panekit/LXToolBar.h"
#include "ui/Dialog.h"

namespace fwpush {

class CSettingDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 130;
    static constexpr int kModify = 1014;
    static constexpr int kServerPath = 1017;
    static constexpr int kClearLog = 1028;
    static constexpr int kRootEdit = 1000;
    static constexpr unsigned kItemCommands[4] = {32775, 32776, 57665, 57664};

    CSettingDlg();
    ~CSettingDlg() override;

    LXToolBar& ToolBar() { return *m_toolBar; }
    // "http://addr/" or "http://addr:port/".
    static QString ServerPath(const QString& address, int port);
    // Runs after the address dialog changed the port or the address: the
    // main window restarts the server.
    std::function<void()> onServerAddressChanged;

    void OnModify();

protected:
    bool onInitDialog() override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    void PostToMain(unsigned command) const;
    void ShowServerPath();

    std::unique_ptr<LXToolBar> m_toolBar;
};

}  // namespace fwpush
