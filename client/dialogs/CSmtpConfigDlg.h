#pragma once
// The mail settings page (280) of the system configuration dialog: whether
// mail is sent, the server, port and TLS, the sender, the account, the
// recipients and the events that cause a mail. Its test button sends a mail
// with the values on the page to every recipient on a worker; the page
// stays disabled under the background wait cursor until every recipient
// has been tried, then shows one line per recipient, a failed one with its
// reason. GUI thread.

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/shell/LocalCfgRecord.h"
#include "ui/Cursor.h"
#include "ui/Dialog.h"
#include "ui/WorkerQueue.h"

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
    // Stores the page into the record; always succeeds.
    bool SaveSmtpPage();

    // Sends the test mail with the page's values; the result lines go to
    // the message box when the last recipient has been tried. Tests learn
    // of the end through `done`.
    void SendTestMail();
    void SetTestDoneHook(std::function<void(const QString&)> done) { m_testDone = std::move(done); }
    bool TestRunning() const { return m_test.busy(); }
    // The dialog closes while the test mail runs: the recipients not yet
    // tried are skipped, no result is shown, and `then` runs once the
    // exchange in hand has ended (at once when no test runs). A later call
    // replaces an earlier `then`.
    void EndTestMail(std::function<void()> then);

protected:
    bool onInitDialog() override;
    void doDataExchange(ui::DataExchange& dx) override;

private:
    // What one recipient's test mail gave: 0 sent, else why not.
    struct TestMailResult {
        std::string recipient;
        int32_t code;
    };
    void OnPortChanged();
    void FinishTestMail(const std::vector<TestMailResult>& results);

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
    std::function<void(const QString&)> m_testDone;
    std::function<void()> m_afterTest;              // set by EndTestMail
    std::shared_ptr<std::atomic<bool>> m_skipRest;  // of the test in hand
    std::optional<ui::WaitCursor> m_testCursor;
    // Its job works on copies: a dialog that goes while the exchange waits
    // on the server (or on a silent name server) leaves it behind.
    ui::WorkerQueue m_test{ui::WorkerQueue::RunningJob::abandon};
};

}  // namespace client
