#pragma once
// The mail sender: takes the mails of the MailQueue one by one and sends
// each to every recipient of the settings' list that holds an at sign,
// with the settings as they are when the mail is taken. Mail switched off
// drops the mails; a failed mail is logged per recipient and not retried.
//
// Started and ended by the frame (GUI thread). SmtpSocket's time-outs bound
// each step of an exchange, but not the exchange (a server that answers
// slowly enough keeps it going) nor the lookup of a server's name, so the
// frame's close does not wait for the exchange in hand: End gives it a
// second, and a sender still in it then is left to finish it by itself.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "client/shell/LocalCfgRecord.h"
#include "client/shell/MailQueue.h"
#include "threadkit/CVQEvent.h"
#include "threadkit/JThread.h"

namespace client {

class SMTPSendThread : public JThread {
public:
    // How long End waits for the exchange in hand.
    static constexpr std::uint32_t kEndWaitMs = 1000;

    SMTPSendThread(MailQueue& mails, const LocalSettings& settings);
    // Waits for the thread without limit (an owner that must not wait ends
    // the thread with End).
    ~SMTPSendThread() override;

    // True when the thread runs afterwards.
    bool Begin();

    // Ends the mail sender: it takes no further mail, and End waits up to
    // waitMs for the exchange in hand. A sender still in an exchange then
    // (a silent name server, a server that keeps it going) is left to
    // finish it by itself: it never touches the queue or the settings
    // again and frees itself once the exchange is over. `thread` is empty
    // afterwards; true when the thread had ended.
    static bool End(std::unique_ptr<SMTPSendThread>& thread, std::uint32_t waitMs = kEndWaitMs);

    void* ThreadBody() override;

private:
    // Sleeps up to `ms`; an end ends the sleep.
    void Pause(std::uint32_t ms) { m_stop.Wait(ms); }
    void Send(const MailItem& mail, const LocalCfgRecord& cfg);

    MailQueue& m_mails;
    const LocalSettings& m_settings;
    std::atomic<bool> m_running{false};
    CVQEvent m_stop;  // manual reset: set while stopping
    // Held by the body while it uses the queue or the settings, and by End
    // while it leaves the body behind; guards the two below.
    std::mutex m_lock;
    bool m_ended = false;       // the body is done with the queue and settings
    bool m_leftBehind = false;  // nobody owns the object: the body frees it
};

}  // namespace client
