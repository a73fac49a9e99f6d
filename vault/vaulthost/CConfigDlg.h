#pragma once
// The configuration dialog of Vaulthost (template 129): the address to
// listen on, chosen from the computer's IPv4 addresses (list 1005), and the
// port (edit 1006, 1025 to 65535). The caller sets both before doModal()
// and reads them after IDOK. GUI thread only.

#include <QString>

#include "ui/Dialog.h"

class CConfigDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 129;
    static constexpr int kMinPort = 1025;
    static constexpr int kMaxPort = 65535;

    explicit CConfigDlg(ui::WindowHandle parent = ui::WindowHandle::None);

    int m_port = 0;     // edit 1006
    QString m_address;  // the chosen entry of list 1005

protected:
    bool onInitDialog() override;
    void doDataExchange(ui::DataExchange& dx) override;
    void onOK() override;
};
