#pragma once
// The mail sender: takes the mails of the MailQueue one by one and sends
// each to every recipient of the settings' list that holds an at sign,
// with the settings as they are when the mail is taken. Mail switched off
// drops the mails; a failed mail is logged per recipient and not retried.
//
// Started and stopped by the frame (GUI thread). Stop returns once the
// thread has ended: at the latest when the exchange in progress has ended,
// which SmtpSocket's time-outs bound.

#include <atomic>

#include "client/shell/LocalCfgRecord.h"
#include "client/shell/MailQueue.h"
#include "threadkit/CVQEvent.h"
#include "threadkit/JThread.h"

namespace client {

class SMTPSendThread : public JThread {
public:
    SMTPSendThread(MailQueue& mails, const LocalSettings& settings);
    ~SMTPSendThread() override;

    // True when the thread runs afterwards.
    bool Begin();
    void Stop();

    void* ThreadBody() override;

private:
    // Sleeps up to `ms`; a stop ends the sleep.
    void Pause(std::uint32_t ms) { m_stop.Wait(ms); }

    MailQueue& m_mails;
    const LocalSettings& m_settings;
    std::atomic<bool> m_running{false};
    CVQEvent m_stop;  // manual reset: set while stopping
};

}  // namespace client
