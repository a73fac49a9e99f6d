/*
 * Keeps mails first in, first out, each operation holding the one mutex for its whole length, so
 * that no other thread can fill the last place between the capacity test and the append in Push.
 */
#include "client/shell/MailQueue.h"

#include "log/Log.h"

namespace client {

bool MailQueue::Push(MailItem item)
{
    JMutexAutoLock lock(m_lock);
    if (m_items.size() >= m_capacity) {
        Log("Mail queue full, mail dropped: %s", item.subject.c_str());
        return false;
    }
    m_items.push_back(std::move(item));
    return true;
}

std::optional<MailItem> MailQueue::Pop()
{
    JMutexAutoLock lock(m_lock);
    if (m_items.empty()) return std::nullopt;
    MailItem item = std::move(m_items.front());
    m_items.pop_front();
    return item;
}

std::size_t MailQueue::Size() const
{
    JMutexAutoLock lock(m_lock);
    return m_items.size();
}

void MailQueue::Clear()
{
    JMutexAutoLock lock(m_lock);
    m_items.clear();
}

}  // namespace client
