#pragma once
// Pumps Qt events until a condition holds or the time-out passes.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

namespace ui::testing {

inline bool pumpUntil(const std::function<bool()>& done, int timeout_ms = 2000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace ui::testing
