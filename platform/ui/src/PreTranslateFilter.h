#pragma once
// Offers key and mouse input to the windows' preTranslateMessage() before
// it is delivered: from the window under the input up to its top-level
// window; a window that answers true eats the input. Input to a window of
// Qt's own (a message box, a file dialog, the list of a combo box) is that
// window's: the windows it lies over do not see it. A key pressed with Alt
// is offered before Qt lets a button's access key take it, so that a menu
// bar's title wins over a button of the same letter. Installed on the
// application by the dispatcher. GUI thread only.

#include <QObject>
#include <QPointer>
#include <optional>

namespace ui {

struct Msg;
class WindowRegistry;

class PreTranslateFilter : public QObject {
public:
    static void install();

protected:
    bool eventFilter(QObject* obj, QEvent* e) override;

private:
    // Offers the message to a modal loop's filter, then to the windows from
    // its own up to the top-level; true when one ate it.
    static bool offer(Msg& msg, WindowRegistry& reg);

    // The input last offered: Qt hands an ignored event on to the parents,
    // and those repeats are not offered again.
    const QEvent* lastEvent_ = nullptr;
    int lastType_ = 0;
    unsigned long long lastTimestamp_ = 0;
    QPointer<QObject> lastTarget_;
    // An Alt key offered when Qt asked about shortcuts: its key press, if
    // no access key took it, is not offered again but eaten as the
    // windows answered.
    struct OfferedPress {
        int key = 0;
        int modifiers = 0;
        unsigned long long timestamp = 0;
        bool eaten = false;
    };
    std::optional<OfferedPress> offeredPress_;
};

}  // namespace ui
