#pragma once
// Offers key and mouse input to the windows' preTranslateMessage() before
// it is delivered: from the window under the input up to its top-level
// window; a window that answers true eats the input. Installed on the
// application by the dispatcher. GUI thread only.

#include <QObject>
#include <QPointer>

namespace ui {

class PreTranslateFilter : public QObject {
public:
    static void install();

protected:
    bool eventFilter(QObject* obj, QEvent* e) override;

private:
    // The input last offered: Qt hands an ignored event on to the parents,
    // and those repeats are not offered again.
    const QEvent* lastEvent_ = nullptr;
    int lastType_ = 0;
    unsigned long long lastTimestamp_ = 0;
    QPointer<QObject> lastTarget_;
};

}  // namespace ui
