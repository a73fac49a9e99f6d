#pragma once
// The mail settings page (280) of the system configuration dialog: whether
// mail is sent, the server, port and TLS, the sender, the account, the
// recipients and the events that cause a mail. Its test button sends a mail
// with the values on the page to every recipient on a worker thread; the
// page stays disabled until every recipient has been tried, then shows one
// line per recipient. GUI thread, except the test mail's exchange.

#include <QString>
#include <functional>
#include <memory>

#include "client/shell/LocalCfgRecord.h"
#include "ui/Dialog.h"

class QObject;
class QThread;

namespace client {

class CSmtpConfigDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 280;
    enum Control {
        kTest = 1017,
        kUser = 1087,
        kServerAddress = 1307,
        kToName = 1308,
        kFromName = 1309,
        kPassword = 1310,
        kFromAddress = 1311,
        kToAddress = 1312,
        kEnable = 1313,
        kPort = 1315,
        kTls = 1316,
        kEvents = 1319,
        kTestText = 1320,
    };

    explicit CSmtpConfigDlg(LocalCfgRecord& cfg);
    ~CSmtpConfigDlg() override;
    // Stores the page into the record; always succeeds.
    bool SaveSmtpPage();

    // Sends the test mail with the page's values; the result lines go to
    // the message box when the last recipient has been tried. Tests learn
    // of the end through `done`.
    void SendTestMail();
    void SetTestDoneHook(std::function<void(const QString&)> done) { m_testDone = std::move(done); }
    bool TestRunning() const { return m_test != nullptr; }

protected:
    bool onInitDialog() override;
    void doDataExchange(ui::DataExchange& dx) override;

private:
    void OnPortChanged();
    void FinishTestMail(const QString& lines);

    LocalCfgRecord& m_cfg;
    QString m_serverAddress;
    QString m_toName;
    QString m_fromName;
    QString m_user;
    QString m_toAddress;
    QString m_fromAddress;
    QString m_password;
    int m_port;
    int m_enable;
    int m_tls;
    QString m_testText;
    QString m_portShown;  // the port before the last change
    std::unique_ptr<QObject> m_results;  // receives the worker's result on the GUI thread
    std::unique_ptr<QThread> m_test;
    std::function<void(const QString&)> m_testDone;
};

}  // namespace client
