#pragma once
// The server address dialog (template 164): which of this computer's IPv4
// addresses devices are told to fetch firmware from (list 1015, from
// platform/net's LocalIPv4Addresses) and the port the server listens on
// (edit 1000, 80 to 65535). Its note (1016) says that the server listens
// on every address of the computer, whichever is chosen. The caller sets both texts before doModal()
// and reads them after IDOK. GUI thread only.

#include <QString>

#include "ui/Dialog.h"

namespace fwpush {

class ServerPathConfigDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 164;
    static constexpr int kAddressList = 1015;
    static constexpr int kPortEdit = 1000;
    static constexpr int kMinPort = 80;
    static constexpr int kMaxPort = 65535;
    // The first port an unprivileged program may listen on.
    static constexpr int kFirstFreePort = 1024;

    explicit ServerPathConfigDlg(ui::WindowHandle parent = ui::WindowHandle::None);

    QString m_port;
    QString m_address;

protected:
    bool onInitDialog() override;
    void onOK() override;
};

}  // namespace fwpush
