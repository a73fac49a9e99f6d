/*
 * Runs a worker that takes queued mails one by one and sends each to its valid recipients, using
 * settings copied as the mail is taken. End stops it; if the wait runs out, the object passes to
 * its own thread, which deletes it.
 */
#include "client/shell/SMTPSendThread.h"

#include "client/shell/MailSender.h"
#include "devicemodel/TableText.h"

namespace client {

namespace {
constexpr std::uint32_t kStepMs = 100;
}

SMTPSendThread::SMTPSendThread(MailQueue& mails, const LocalSettings& settings)
    : m_mails(mails), m_settings(settings)
{
    m_stop.Create(1, 0);
}

SMTPSendThread::~SMTPSendThread()
{
    m_running = false;
    m_stop.Set();
    Wait(kInfinite);  // from the body itself (left behind), at once
}

bool SMTPSendThread::Begin()
{
    if (IsRunning()) return true;
    m_stop.Reset();
    m_running = true;
    return Start() == 0;
}

bool SMTPSendThread::End(std::unique_ptr<SMTPSendThread>& thread, std::uint32_t waitMs)
{
    if (!thread) return true;
    thread->m_running = false;
    thread->m_stop.Set();
    bool ended = thread->Wait(waitMs) == 0;
    if (!ended) {
        // Waits out a body still reading the queue or settings, so these may go once End returns.
        // Testing m_ended and setting m_leftBehind under one lock leaves exactly one side to free
        // the object.
        std::lock_guard lock(thread->m_lock);
        ended = thread->m_ended;
        thread->m_leftBehind = !ended;
    }
    if (ended)
        thread.reset();
    else
        static_cast<void>(thread.release());  // the body frees it
    return ended;
}

void SMTPSendThread::Send(const MailItem& mail, const LocalCfgRecord& cfg)
{
    const MailAccount account = MailAccountOf(cfg);
    std::string recipients;
    devicemodel::Utf8FromWide(cfg.ToAddress, recipients);
    for (const std::string& recipient : SplitRecipients(recipients)) {
        if (!m_running) return;
        if (IsMailAddress(recipient)) SendMail(account, recipient, mail.subject, mail.body);
    }
}

void* SMTPSendThread::ThreadBody()
{
    ThreadStarted();
    for (;;) {
        std::optional<MailItem> mail;
        LocalCfgRecord cfg;
        {
            std::lock_guard lock(m_lock);
            // Once ended, the queue and the settings may be gone.
            if (!m_running) break;
            mail = m_mails.Pop();
            if (mail) cfg = m_settings.Snapshot();
        }
        // A mail taken while EnableSMTP is off is not put back.
        if (mail && cfg.EnableSMTP) Send(*mail, cfg);
        Pause(kStepMs);
    }
    // Copied out so that the lock is released before the object holding it is deleted.
    bool leftBehind = false;
    {
        std::lock_guard lock(m_lock);
        m_ended = true;
        leftBehind = m_leftBehind;
    }
    if (leftBehind) delete this;
    return nullptr;
}

}  // namespace client
