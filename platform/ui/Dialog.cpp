/*
 * Builds dialogs from registered templates and runs them modally, modelessly or as child pages.
 * Each way goes through build(), which creates a hidden window, lets the template fill it and
 * turns its widgets into controls, and then initDialog(), which sends WM_INITDIALOG before
 * anything is shown. Key presses pass through DialogKeyFilter and mostly become WM_COMMAND
 * messages, so keyboard, buttons and WM_CLOSE meet in onCommand(). endDialog() stores the result
 * and either quits the modal loop or queues the destruction of a modeless window. The list of
 * running modal loops and the open hook are shared by all dialogs.
 */
#include "ui/Dialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOption>
#include <QTabBar>
#include <algorithm>
#include <vector>

#include "ui/DataExchange.h"
#include "ui/Dc.h"
#include "ui/DialogTemplates.h"
#include "ui/Dispatcher.h"
#include "ui/OwnerDrawButton.h"
#include "ui/TextFit.h"
#include "ui/WindowClass.h"
#include "ui/src/ControlAdapter.h"
#include "ui/src/ModalWaits.h"
#include "ui/src/WindowHost.h"

namespace ui {
namespace {

// A group box as the dialogs' templates draw it: an etched frame on the
// dialog's own background. Qt's style fills the inside a shade darker, so
// that every control in the box, which paints the dialog's colour behind
// its text, stood out as a lighter rectangle.
class GroupBoxStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element != PE_FrameGroupBox) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // Two pixels smaller because a one-pixel outline covers one pixel more than the
        // rectangle's size, and the second outline is shifted by one. For a box 100 wide, the
        // shadow covers columns 0 to 98 and the highlight 1 to 99.
        const QRect r = option->rect.adjusted(0, 0, -2, -2);
        painter->save();
        painter->setBrush(Qt::NoBrush);
        painter->setPen(toQColor(sysColor(COLOR_BTNSHADOW)));
        painter->drawRect(r);
        painter->setPen(toQColor(sysColor(COLOR_BTNHIGHLIGHT)));
        painter->drawRect(r.translated(1, 1));
        painter->restore();
    }
};

// One instance serves every group box. QWidget::setStyle() does not take ownership, so the
// application object is made the parent.
QStyle* groupBoxStyle()
{
    static GroupBoxStyle* style = [] {
        auto* s = new GroupBoxStyle;
        s->setParent(qApp);
        return s;
    }();
    return style;
}

}  // namespace

namespace {
std::vector<Dialog*> g_modalDialogs;  // running modal loops, innermost last; GUI thread only
}  // namespace

namespace detail {

void endModalDialogs(int result, WindowHandle keep)
{
    // Walks a copy, innermost dialog first. Ending a dialog makes its loop quit; its entry leaves
    // the list later, when doModal() gets control back.
    const std::vector<Dialog*> running = g_modalDialogs;
    for (auto it = running.rbegin(); it != running.rend(); ++it)
        if ((*it)->handle() != keep && !(*it)->hasEnded()) (*it)->endDialog(result);
}

int modalDialogsRunning(WindowHandle keep)
{
    return static_cast<int>(std::count_if(g_modalDialogs.begin(), g_modalDialogs.end(),
                                          [keep](const Dialog* d) { return d->handle() != keep; }));
}

}  // namespace detail

// Enter, Esc and Ctrl+(Shift+)Tab for every widget of a dialog.
class DialogKeyFilter : public QObject {
public:
    explicit DialogKeyFilter(Dialog& d) : dialog_(d) {}
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress) return false;
        auto* ke = static_cast<QKeyEvent*>(e);
        const Qt::KeyboardModifiers mods = ke->modifiers();
        // Tested before the general Ctrl check below, which would let the key pass. Shift+Tab can
        // arrive as Key_Backtab, so either that key or the Shift modifier means backwards.
        if ((ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab) && (mods & Qt::ControlModifier) &&
            !(mods & Qt::AltModifier))
            return dialog_.stepTab(ke->key() == Qt::Key_Backtab || (mods & Qt::ShiftModifier));
        if (mods & (Qt::AltModifier | Qt::ControlModifier)) return false;
        // The widget that received the key goes along, so that handleKey() can leave Enter to
        // multi-line editors.
        return dialog_.handleKey(ke->key(), qobject_cast<QWidget*>(obj));
    }

private:
    Dialog& dialog_;
};

namespace {
std::function<void(Dialog&)> g_openHook;  // GUI thread only

// The window styles a template's root names in its "winStyle" property,
// '|' between them; unknown names are left out.
std::uint32_t templateStyle(const QWidget* root)
{
    static const std::pair<const char*, std::uint32_t> kNames[] = {
        {"WS_MINIMIZEBOX", WS_MINIMIZEBOX}, {"WS_MAXIMIZEBOX", WS_MAXIMIZEBOX}, {"WS_THICKFRAME", WS_THICKFRAME}, {"WS_CLIPCHILDREN", WS_CLIPCHILDREN}, {"WS_BORDER", WS_BORDER}};
    std::uint32_t style = 0;
    // Spaces around a name are allowed: "WS_BORDER | WS_THICKFRAME" sets both bits. Without the
    // property the string is empty and the result is 0.
    for (const QString& token : root->property("winStyle").toString().split(QLatin1Char('|'), Qt::SkipEmptyParts))
        for (const auto& [name, bit] : kNames)
            if (token.trimmed() == QLatin1String(name)) style |= bit;
    return style;
}
}  // namespace

Dialog::Dialog(int templateId, WindowHandle parent) : templateId_(templateId), parent_(parent) {}

Dialog::~Dialog()
{
    // By now the derived part is gone, so messages sent during this destruction reach Dialog's own
    // overrides. A derived class that must handle them has to destroy the window earlier.
    if (handle() != WindowHandle::None) destroyWindow();
}

void Dialog::setOpenHook(std::function<void(Dialog&)> hook) { g_openHook = std::move(hook); }

bool Dialog::build(WindowHandle parent, std::uint32_t style)
{
    const DialogTemplates::Setup* setup = DialogTemplates::find(templateId_);
    if (!setup) return false;
    WindowClass::registerClass(
        WindowClass{QString::fromLatin1(kClassName), CS_DBLCLKS, Qt::ArrowCursor, sysColor(COLOR_BTNFACE)});
    // Created hidden and without a size: the template supplies the size, and the callers show the
    // window after WM_INITDIALOG.
    if (!Wnd::create(QString::fromLatin1(kClassName), QString(), style & ~WS_VISIBLE, Rect{}, parent, 0)) return false;
    QWidget* w = widget();
    (*setup)(w);
    for (QGroupBox* group : w->findChildren<QGroupBox*>()) group->setStyle(groupBoxStyle());
    // The template set the title straight on the widget, so the registry's copy of the text is
    // brought in line.
    WindowRegistry::instance().setText(handle(), w->windowTitle());
    // Has to follow the template's setup, which is what puts the "winStyle" property on the root.
    if (!(style & WS_CHILD)) modifyStyle(0, templateStyle(w));
    setWindowPos(WindowHandle::None, 0, 0, w->width(), w->height(), SWP_NOZORDER | SWP_NOACTIVATE);
    if (!(style & WS_CHILD)) centerWindow();
    adoptControls();
    keyFilter_ = std::make_unique<DialogKeyFilter>(*this);
    w->installEventFilter(keyFilter_.get());
    // Qt delivers a key to the focused widget first, so a filter on the root alone would come too
    // late. Children added after this point need the filter installed separately, as
    // replaceDlgItem() does.
    for (QWidget* child : w->findChildren<QWidget*>()) child->installEventFilter(keyFilter_.get());
    return true;
}

void Dialog::initDialog()
{
    sendMessage(WM_INITDIALOG, 0, 0);
    // The texts the program gave the controls while it initialised them.
    if (!ended_ && handle() != WindowHandle::None) fitDialogTexts(handle());
}

void Dialog::adoptControls()
{
    for (QWidget* child : widget()->findChildren<QWidget*>()) {
        // Widgets without a "ctrlId", such as the inner parts of a compound widget, get no control
        // ID and stay plain Qt widgets.
        const QVariant id = child->property("ctrlId");
        if (id.isValid()) adoptControl(child, handle(), id.toInt());
    }
}

int Dialog::doModal()
{
    // -1 is what the caller gets when the template or window cannot be created. Resetting the
    // flags lets the same object be run again.
    result_ = -1;
    ended_ = false;
    modeless_ = false;
    if (!build(parent_, WS_POPUP | WS_CAPTION | WS_SYSMENU)) return -1;
    initDialog();
    // If WM_INITDIALOG already ended the dialog, it is never shown and no loop starts; the stored
    // result is returned.
    if (!ended_ && handle() != WindowHandle::None) {
        // Set before showing, because Qt ignores a change of modality on a visible window until it
        // is hidden and shown again.
        widget()->setWindowModality(parent_ != WindowHandle::None ? Qt::WindowModal : Qt::ApplicationModal);
        cancelCaptureForModal();
        showWindow(SW_SHOW);
        if (g_openHook) {
            // Queued so that the hook runs inside the loop, where endDialog() can quit it. With
            // the widget as context, the call is dropped if the window is destroyed first.
            QMetaObject::invokeMethod(
                widget(), [this] { if (g_openHook && !ended_) g_openHook(*this); }, Qt::QueuedConnection);
        }
        QEventLoop loop;
        loop_ = &loop;
        g_modalDialogs.push_back(this);
        // Showing the window may already have ended the dialog, before loop_ was set. Nothing
        // would then quit the loop, so it must not start.
        if (!ended_) loop.exec(QEventLoop::DialogExec);
        g_modalDialogs.erase(std::find(g_modalDialogs.begin(), g_modalDialogs.end(), this));
        loop_ = nullptr;
    }
    // Copied before the window goes, since messages sent during destruction can still run
    // handlers.
    const int result = result_;
    if (handle() != WindowHandle::None) destroyWindow();
    return result;
}

bool Dialog::createModeless(WindowHandle parent, std::uint32_t style)
{
    if (!createHidden(parent, style)) return false;
    // A dialog ended during WM_INITDIALOG stays hidden with its destruction queued; its handle is
    // still valid here, so the return value can be true.
    if (!ended_) showWindow(SW_SHOW);
    return handle() != WindowHandle::None;
}

bool Dialog::createHidden(WindowHandle parent, std::uint32_t style)
{
    modeless_ = true;
    ended_ = false;
    if (parent != WindowHandle::None) parent_ = parent;
    if (!build(parent_, style)) return false;
    initDialog();
    return handle() != WindowHandle::None;
}

bool Dialog::createChild(WindowHandle parent)
{
    modeless_ = false;  // a page ends with its parent, never by endDialog()
    parent_ = parent;
    if (!build(parent, WS_CHILD)) return false;
    initDialog();
    return handle() != WindowHandle::None;
}

// While a modal loop runs, it is told to exit and doModal() destroys the window. Before that loop
// starts, or for a child page, just the result and the flag are stored.
void Dialog::endDialog(int result)
{
    result_ = result;
    ended_ = true;
    if (loop_) {
        loop_->exit(result);
    } else if (modeless_ && handle() != WindowHandle::None) {
        // Later: the control whose notification led here is still in its handler.
        const WindowHandle h = handle();
        // Captures the handle and not this, because the Dialog object may be gone when the call
        // runs.
        QMetaObject::invokeMethod(
            qApp, [h] { ui::destroyWindow(h); }, Qt::QueuedConnection);
        widget()->hide();
    }
}

QWidget* Dialog::control(int id) const { return WindowRegistry::instance().widget(getDlgItem(id)); }

void Dialog::setDlgItemText(int id, const QString& text) const
{
    const WindowHandle h = getDlgItem(id);
    // The message carries a pointer to the caller's string, so the receiver has to copy the text
    // while handling it.
    send(h, WM_SETTEXT, 0, reinterpret_cast<LParam>(&text));
}

QString Dialog::getDlgItemText(int id) const
{
    QWidget* w = control(id);
    return w ? controlText(w) : QString();
}

void Dialog::checkDlgButton(int id, bool checked) const
{
    if (auto* b = control<QAbstractButton>(id)) b->setChecked(checked);
}

bool Dialog::isDlgButtonChecked(int id) const
{
    auto* b = control<QAbstractButton>(id);
    return b && b->isChecked();
}

bool Dialog::updateData(bool save)
{
    DataExchange dx(*this, save);
    doDataExchange(dx);
    return !dx.failed();
}

// A second registration for the same code and ID replaces the first.
void Dialog::onCommand(int code, int id, CommandHandler handler) { commands_[{code, id}] = std::move(handler); }

void Dialog::onNotify(int code, int id, NotifyHandler handler) { notifies_[{code, id}] = std::move(handler); }

bool Dialog::onCommand(WParam w, LParam)
{
    const int id = loWord(w);
    const int code = hiWord(w);
    // Registered handlers come first, so one for BN_CLICKED with IDOK runs in place of onOK(), and
    // the dialog then stays open unless that handler ends it.
    if (auto it = commands_.find({code, id}); it != commands_.end()) {
        it->second();
        return true;
    }
    if (code == BN_CLICKED && id == IDOK) {
        onOK();
        return true;
    }
    if (code == BN_CLICKED && id == IDCANCEL) {
        onCancel();
        return true;
    }
    return false;
}

bool Dialog::onNotify(WParam, LParam l, LResult& result)
{
    const auto* nm = reinterpret_cast<const NotifyHeader*>(l);
    if (!nm) return false;
    auto it = notifies_.find({nm->code, static_cast<int>(nm->idFrom)});
    if (it == notifies_.end()) return false;
    result = it->second(*nm);
    return true;
}

void Dialog::onOK()
{
    // A failed exchange leaves the dialog open with its controls as they are.
    if (updateData(true)) endDialog(IDOK);
}

void Dialog::onCancel() { endDialog(IDCANCEL); }

int Dialog::defaultButtonId() const
{
    for (QPushButton* b : widget()->findChildren<QPushButton*>())
        if (b->isDefault() && b->property("ctrlId").isValid()) return b->property("ctrlId").toInt();
    // Returned even if no control has this ID; handleKey() then tries the enclosing dialog, or
    // sends the command without a button.
    return IDOK;
}

Dialog* Dialog::enclosingDialog() const
{
    if (!(getStyle() & WS_CHILD)) return nullptr;
    // Looks at the direct parent alone. A page inside some other kind of window gets null and
    // handles its keys itself.
    return dynamic_cast<Dialog*>(Wnd::fromHandle(WindowRegistry::instance().parent(handle())));
}

// Returns true when the key is used up, which stops Qt from delivering it. Esc goes out to the
// outermost dialog, while Enter is tried on the focused button first, then on the default button.
bool Dialog::handleKey(int key, QWidget* target)
{
    const WindowHandle h = handle();
    if (h == WindowHandle::None) return false;
    if (key == Qt::Key_Escape) {
        if (Dialog* outer = enclosingDialog()) return outer->handleKey(key, target);
        const WindowHandle cancel = getDlgItem(IDCANCEL);
        // A disabled Cancel button blocks Esc, but a missing one does not: the command is then
        // sent with an empty handle, so a dialog without the button can still be cancelled.
        if (cancel != WindowHandle::None && !WindowRegistry::instance().widget(cancel)->isEnabled()) return true;
        sendMessage(WM_COMMAND, makeWParam(IDCANCEL, BN_CLICKED), static_cast<LParam>(toU32(cancel)));
        return true;
    }
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    // Multi-line editors and widgets with "wantReturn" set need Enter for themselves.
    if (qobject_cast<QPlainTextEdit*>(target) || (target && target->property("wantReturn").toBool())) return false;
    QWidget* focus = QApplication::focusWidget();
    const bool focusHere = focus && widget()->isAncestorOf(focus);
    if (auto* push = qobject_cast<QPushButton*>(focus); push && focusHere) {
        // The focused button wins over the default one. If it is disabled, the key is still used
        // up, so Enter does not fall through to the default button.
        if (push->isEnabled()) push->click();
        return true;
    }
    // An owner-drawn push button with the focus is clicked the same way.
    if (focusHere) {
        const WindowHandle button = WindowRegistry::instance().fromWidget(focus);
        if (const auto* owned = dynamic_cast<OwnerDrawButton*>(Wnd::fromHandle(button))) {
            if (focus->isEnabled())
                sendMessage(WM_COMMAND, makeWParam(owned->getDlgCtrlId(), BN_CLICKED), static_cast<LParam>(toU32(button)));
            return true;
        }
    }
    // Asked by message rather than by calling defaultButtonId(), so a windowProc() override can
    // name another button or none. The low word is the ID, the high word the DC_HASDEFID mark.
    const LResult def = sendMessage(DM_GETDEFID, 0, 0);
    if (hiWord(static_cast<std::uintptr_t>(def)) != DC_HASDEFID) return true;  // no default button: Enter does nothing
    const int id = loWord(static_cast<std::uintptr_t>(def));
    const WindowHandle button = getDlgItem(id);
    // A page without a default button of its own takes the one of the dialog it lies in.
    if (Dialog* outer = enclosingDialog(); outer && button == WindowHandle::None) return outer->handleKey(key, target);
    QWidget* bw = WindowRegistry::instance().widget(button);
    if (bw && !bw->isEnabled()) return true;
    sendMessage(WM_COMMAND, makeWParam(id, BN_CLICKED), static_cast<LParam>(toU32(button)));
    return true;
}

bool Dialog::stepTab(bool backwards)
{
    // The outermost dialog steps its tabs, so a tab bar inside a page is not reached from here
    // while the page lies in another dialog.
    if (Dialog* outer = enclosingDialog()) return outer->stepTab(backwards);
    if (handle() == WindowHandle::None) return false;
    for (QTabBar* tabs : widget()->findChildren<QTabBar*>()) {
        // A bar that cannot change page is passed over, and if none is left the key goes on to the
        // widget.
        if (!tabs->property("ctrlId").isValid() || !tabs->isVisible() || !tabs->isEnabled() || tabs->count() < 2)
            continue;
        // Adding count - 1 steps back without a negative remainder: with 3 tabs, back from 0 gives
        // (0 + 2) % 3 = 2, and forward from 2 gives 3 % 3 = 0.
        const int count = tabs->count();
        // As a click on the tab does: the parent is asked, and may keep the old one.
        tabs->setCurrentIndex((tabs->currentIndex() + (backwards ? count - 1 : 1)) % count);
        return true;
    }
    return false;
}

LResult Dialog::windowProc(MsgId message, WParam w, LParam l)
{
    switch (message) {
    case WM_INITDIALOG:
        return onInitDialog() ? 1 : 0;
    case WM_COMMAND:
        if (onCommand(w, l)) return 0;
        break;
    case WM_NOTIFY: {
        LResult r = 0;
        if (onNotify(w, l, r)) return r;
        break;
    }
    case WM_CLOSE:
        // Closing is treated as Cancel, so a registered handler or onCancel() decides. Returning 0
        // here keeps the message from the base class.
        sendMessage(WM_COMMAND, makeWParam(IDCANCEL, BN_CLICKED), 0);
        return 0;
    case DM_GETDEFID:
        return static_cast<LResult>(makeLParam(defaultButtonId(), DC_HASDEFID));
    case WM_NCDESTROY:
        // Destroyed while its modal loop waits (with its owner): cancelled.
        if (loop_ && !ended_) endDialog(IDCANCEL);
        break;
    default:
        break;
    }
    return Wnd::windowProc(message, w, l);
}

bool Dialog::replaceDlgItem(int id, Wnd& wnd, const QString& className, std::uint32_t extraStyle)
{
    const WindowHandle old = getDlgItem(id);
    QWidget* w = WindowRegistry::instance().widget(old);
    if (!w) return false;
    // The widget's position minus the client origin gives the client coordinates that create() is
    // passed below.
    const QPoint pos = w->pos() - static_cast<const WindowHost*>(widget())->clientOrigin();
    const Rect rect{pos.x(), pos.y(), pos.x() + w->width(), pos.y() + w->height()};
    const QString text = controlText(w);
    // isVisibleTo() asks whether the control would show if the dialog did. During WM_INITDIALOG
    // the dialog is still hidden, so isVisible() would be false for every control.
    const std::uint32_t style = WS_CHILD | extraStyle | (w->isVisibleTo(widget()) ? WS_VISIBLE : 0) |
                                (w->isEnabled() ? 0 : WS_DISABLED);
    QWidget* before = w;
    // Position, text and state were read above because the old control goes first, which keeps the
    // ID from naming two controls. If create() then fails, the dialog has neither.
    Wnd::destroyTree(old);
    delete before;
    if (!wnd.create(className, text, style, rect, handle(), id)) return false;
    if (keyFilter_) wnd.widget()->installEventFilter(keyFilter_.get());  // Enter and Esc as on the control it replaced
    return true;
}

}  // namespace ui
