#pragma once
// A lock between threads. Usable right after construction; Init() is
// optional and idempotent. Recursive: a thread that holds it may lock it
// again and must unlock it as often.

#include <mutex>

class JMutex {
public:
    JMutex() = default;
    JMutex(const JMutex&) = delete;
    JMutex& operator=(const JMutex&) = delete;

    int Init() { return 0; }  // always succeeds; 0 as the callers expect
    bool IsInitialized() const { return true; }
    int Lock()
    {
        m_mutex.lock();
        return 0;
    }
    int Unlock()
    {
        m_mutex.unlock();
        return 0;
    }

private:
    std::recursive_mutex m_mutex;
};

// Locks a JMutex held by reference for the life of the guard.
class JMutexAutoLock {
public:
    explicit JMutexAutoLock(JMutex& m) : m_mutex(m) { m_mutex.Lock(); }
    ~JMutexAutoLock() { m_mutex.Unlock(); }
    JMutexAutoLock(const JMutexAutoLock&) = delete;
    JMutexAutoLock& operator=(const JMutexAutoLock&) = delete;

private:
    JMutex& m_mutex;
};

// Locks a JMutex held by pointer for the life of the guard (a null pointer
// locks nothing).
class JAutoLock {
public:
    explicit JAutoLock(JMutex* m) : m_mutex(m)
    {
        if (m_mutex) m_mutex->Lock();
    }
    ~JAutoLock()
    {
        if (m_mutex) m_mutex->Unlock();
    }
    JAutoLock(const JAutoLock&) = delete;
    JAutoLock& operator=(const JAutoLock&) = delete;

private:
    JMutex* m_mutex;
};
