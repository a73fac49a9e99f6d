#pragma once
// The mails waiting for the mail sender: (subject, body) pairs in the order
// they were queued. The alarm intake, the operation log and the record disk
// check fill it on the GUI thread; the mail sender thread empties it.
//
// Bounded: a queue that holds its capacity refuses the next mail (and logs
// its subject), so a flood of events while the mail server is slow or
// unreachable cannot eat the memory. Any thread.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "threadkit/JMutex.h"

namespace client {

struct MailItem {
    std::string subject;  // UTF-8
    std::string body;     // UTF-8
};

class MailQueue {
public:
    static constexpr std::size_t kDefaultCapacity = 256;

    explicit MailQueue(std::size_t capacity = kDefaultCapacity) : m_capacity(capacity) {}
    MailQueue(const MailQueue&) = delete;
    MailQueue& operator=(const MailQueue&) = delete;

    // Appends the mail; false (logged) when the queue is full.
    bool Push(MailItem item);
    // The front mail, taken off the queue; nothing when it is empty.
    std::optional<MailItem> Pop();
    std::size_t Size() const;
    void Clear();

private:
    const std::size_t m_capacity;
    mutable JMutex m_lock;  // the mail mutex; guards m_items
    std::deque<MailItem> m_items;
};

}  // namespace client
