#pragma once
// The server configuration (dialog 292): the address the relay server
// listens on (one of this computer's), its RTSP port (554, or 2000 to
// 65535), the most viewers of one source (0 for no limit, the default, up
// to 50) and whether the program
// starts with the desktop session. The caller owns the values: it fills
// them, and after OK reads them back and stores them. The dialog itself
// writes only the autostart entry, on OK. A character that is not a digit
// disappears from the number fields as it is typed.

#include <QString>

#include "ui/Dialog.h"

namespace relayhub {

class CServerConfig : public ui::Dialog {
public:
    static constexpr int kTemplateId = 292;
    static constexpr const char* kAutoStartName = "Relaihub";
    enum Control { kPortEdit = 1077,
                   kAddressList = 1284,
                   kStreamsEdit = 1285,
                   kAutoStartCheck = 1287 };

    explicit CServerConfig(ui::WindowHandle parent);

    QString m_listenIP;
    int m_rtspPort = 0;
    int m_transPerChannel = 0;

protected:
    bool onInitDialog() override;
    void doDataExchange(ui::DataExchange& dx) override;
    void onOK() override;

private:
    // Typing: a field holding anything but digits (or, for the streams, a
    // number above 50) gets its previous value back; otherwise the values
    // are read, with the toolkit's prompts for a bad one.
    void OnChangePort();
    void OnChangeStreams();
    void WriteValues();

    bool m_writing = false;
};

}  // namespace relayhub
