/*
 * Puts icons in the system tray through Qt and turns clicks on them into posted window messages.
 * Adding an icon also enters it in one process-wide watcher, whose timer polls for a tray host and
 * shows the entered icons when one appears. Removing an icon takes it out of the watcher, which
 * destroys its window with the last one. The closing helper asks the same availability test, so a
 * test probe steers all of it.
 */
#include "ui/TrayIcon.h"

#include <QSystemTrayIcon>
#include <algorithm>
#include <vector>

#include "ui/Dispatcher.h"
#include "ui/Wnd.h"

namespace ui {

// Looks for a tray host every kHostCheck_ms while icons are wanted; when one
// appears, shows the icons again and announces "TaskbarCreated".
class TrayHostWatcher : public Wnd {
public:
    static TrayHostWatcher& instance()
    {
        static TrayHostWatcher* w = new TrayHostWatcher;  // lives to the end of the process
        return *w;
    }
    void want(TrayIcon* icon)
    {
        if (std::find(icons_.begin(), icons_.end(), icon) == icons_.end()) icons_.push_back(icon);
        if (handle() == WindowHandle::None) {
            createMessageOnly();
            // Starts from the present state, so a host that is already there is not announced at
            // the first tick.
            hostSeen_ = TrayIcon::available();
        }
        setTimer(1, TrayIcon::kHostCheck_ms);
    }
    void forget(TrayIcon* icon)
    {
        icons_.erase(std::remove(icons_.begin(), icons_.end(), icon), icons_.end());
        if (icons_.empty() && handle() != WindowHandle::None) destroyWindow();
    }
    LResult windowProc(MsgId m, WParam w, LParam l) override
    {
        if (m == WM_TIMER && w == 1) {
            const bool now = TrayIcon::available();
            // Only the change from absent to present counts: ticks that see no, no, yes, yes
            // announce once, at the third.
            if (now && !hostSeen_) hostAppeared();
            hostSeen_ = now;
            return 0;
        }
        return Wnd::windowProc(m, w, l);
    }

private:
    void hostAppeared()
    {
        for (TrayIcon* icon : icons_) icon->showQt();
        const MsgId created = registerWindowMessage("TaskbarCreated");
        // Handles without a widget get no announcement.
        for (WindowHandle top : WindowRegistry::instance().find(QString(), QString()))
            if (WindowRegistry::instance().widget(top) != nullptr) post(top, created, 0, 0);
    }
    std::vector<TrayIcon*> icons_;
    bool hostSeen_ = false;
};

namespace {

std::function<bool()> g_probe;  // GUI thread only

}  // namespace

TrayIcon::TrayIcon() = default;

// The watcher holds plain pointers, so an icon must leave its list before it dies. After an
// explicit remove() this call does nothing.
TrayIcon::~TrayIcon() { remove(); }

bool TrayIcon::available() { return g_probe ? g_probe() : QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayIcon::setHostProbe(std::function<bool()> probe) { g_probe = std::move(probe); }

bool TrayIcon::add(WindowHandle owner, unsigned id, MsgId callbackMessage, const QIcon& icon, const QString& tip)
{
    owner_ = owner;
    id_ = id;
    callback_ = callbackMessage;
    // The Qt icon outlives remove(), so the signal is connected once. The handler reads owner_,
    // id_ and callback_ at each click, so a later add() with other values needs no new connection.
    if (!qt_) {
        qt_ = std::make_unique<QSystemTrayIcon>();
        QObject::connect(qt_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason why) {
            MsgId down = 0;
            MsgId up = 0;
            switch (why) {
            case QSystemTrayIcon::Trigger:
                down = WM_LBUTTONDOWN;
                up = WM_LBUTTONUP;
                break;
            case QSystemTrayIcon::DoubleClick:
                down = WM_LBUTTONDBLCLK;
                up = WM_LBUTTONUP;
                break;
            case QSystemTrayIcon::Context:
                down = WM_RBUTTONDOWN;
                up = WM_RBUTTONUP;
                break;
            case QSystemTrayIcon::MiddleClick:
                down = WM_MBUTTONDOWN;
                up = WM_MBUTTONUP;
                break;
            // Other reasons post nothing.
            default: return;
            }
            post(owner_, callback_, id_, static_cast<LParam>(down));
            post(owner_, callback_, id_, static_cast<LParam>(up));
        });
    }
    qt_->setIcon(icon);
    qt_->setToolTip(tip);
    // Set before showQt(), which ignores icons not added, and before the early return, so that the
    // watcher can show the icon later even though add() gave false.
    added_ = true;
    TrayHostWatcher::instance().want(this);
    if (!available()) return false;
    showQt();
    return true;
}

void TrayIcon::showQt()
{
    if (qt_ && added_) qt_->show();
}

bool TrayIcon::modify(const QIcon& icon, const QString& tip)
{
    // added_ is set only once qt_ exists, so qt_ needs no check of its own after this.
    if (!added_) return false;
    qt_->setIcon(icon);
    qt_->setToolTip(tip);
    return true;
}

bool TrayIcon::remove()
{
    if (!added_) return false;
    added_ = false;
    qt_->hide();
    TrayHostWatcher::instance().forget(this);
    return true;
}

bool closeToTray(Wnd& window, unsigned exitCommand)
{
    // Asked at each closing, so a host that went away after the icon was added counts as absent.
    if (TrayIcon::available()) {
        window.showWindow(SW_HIDE);
        return true;
    }
    window.sendMessage(WM_COMMAND, makeWParam(exitCommand, 0), 0);
    return false;
}

}  // namespace ui
