#include "client/shell/SMTPSendThread.h"

#include "client/shell/MailSender.h"
#include "devicemodel/TableText.h"

namespace client {

namespace {
constexpr std::uint32_t kStepMs = 100;
}

SMTPSendThread::SMTPSendThread(MailQueue& mails, const LocalSettings& settings)
    : m_mails(mails), m_settings(settings) {
    m_stop.Create(1, 0);
}

SMTPSendThread::~SMTPSendThread() { Stop(); }

bool SMTPSendThread::Begin() {
    if (IsRunning()) return true;
    m_stop.Reset();
    m_running = true;
    return Start() == 0;
}

void SMTPSendThread::Stop() {
    m_running = false;
    m_stop.Set();
    Wait(kInfinite);
}

void* SMTPSendThread::ThreadBody() {
    ThreadStarted();
    while (m_running) {
        const std::optional<MailItem> mail = m_mails.Pop();
        if (!mail) {
            Pause(kStepMs);
            continue;
        }
        const LocalCfgRecord cfg = m_settings.Snapshot();
        if (cfg.EnableSMTP) {
            const MailAccount account = MailAccountOf(cfg);
            std::string recipients;
            Utf8FromWide(cfg.ToAddress, recipients);
            for (const std::string& recipient : SplitRecipients(recipients)) {
                if (!m_running) break;
                if (IsMailAddress(recipient)) SendMail(account, recipient, mail->subject, mail->body);
            }
        }
        Pause(kStepMs);
    }
    return nullptr;
}

}  // namespace client
