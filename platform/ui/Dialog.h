#pragma once
// A dialog built from a template by numeric ID, with controls found by
// their control IDs, command and notification routing, modal and modeless
// runs, Enter/Esc and Ctrl+Tab handling and data exchange.
//
// Controls of the template are Qt widgets carrying an int property
// "ctrlId"; each one gets a window handle (a child of the dialog, with that
// control ID) and reports to the dialog the notifications Windows sends:
// BN_CLICKED, EN_CHANGE, CBN_SELCHANGE/CBN_EDITCHANGE, LBN_SELCHANGE,
// STN_CLICKED. Setters called by the program notify nothing, except that
// setting an edit's text sends EN_CHANGE. A pop-up dialog's style adds the
// window styles its template's root names in the string property
// "winStyle" (WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_THICKFRAME,
// WS_CLIPCHILDREN, WS_BORDER, '|' between them). GUI thread only.

#include <QPointer>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "ui/Wnd.h"

class QEventLoop;
class QWidget;

namespace ui {

class DataExchange;

class Dialog : public Wnd {
public:
    // The window class of dialogs (button-face background).
    static constexpr const char* kClassName = "#32770";

    explicit Dialog(int templateId, WindowHandle parent = WindowHandle::None);
    ~Dialog() override;

    int templateId() const { return templateId_; }

    // Builds the dialog, sends WM_INITDIALOG (onInitDialog), grows the
    // controls whose texts then do not fit (fitDialogTexts), shows it and
    // runs a nested event loop until endDialog(); the window is destroyed
    // and the endDialog() value returned. -1 when the template is missing;
    // IDCANCEL when the window is destroyed first (with its owner).
    int doModal();
    // Builds and shows the dialog without waiting; false when the template
    // is missing. endDialog() then destroys it. The style is that of a
    // pop-up window; one without WS_CAPTION has no frame (a borderless
    // dialog).
    bool createModeless(WindowHandle parent = WindowHandle::None,
                        std::uint32_t style = WS_POPUP | WS_CAPTION | WS_SYSMENU);
    // Builds the dialog as createModeless() does but leaves it hidden until
    // showWindow(). A window to be hidden at first is made with this, never
    // shown and hidden at once: the window manager handles the map request
    // after the hide and may activate the window, which then holds the
    // program's keyboard focus while hidden, so that keys never reach the
    // window the user sees active.
    bool createHidden(WindowHandle parent = WindowHandle::None,
                      std::uint32_t style = WS_POPUP | WS_CAPTION | WS_SYSMENU);
    // Builds the dialog as a child page inside parent (property pages). A
    // page goes with its parent: endDialog() only records the result. In a
    // dialog, Esc on the page cancels that dialog, and Enter takes its
    // default button unless the page has one of its own; in another
    // window they press the page's own OK and Cancel.
    bool createChild(WindowHandle parent);
    void endDialog(int result);
    bool isModalRunning() const { return loop_ != nullptr; }
    // True once endDialog() has been called in the current run.
    bool hasEnded() const { return ended_; }
    // Tests: runs hook inside the modal loop of each dialog that opens.
    static void setOpenHook(std::function<void(Dialog&)> hook);

    // Controls by ID.
    WindowHandle getDlgItem(int id) const { return Wnd::getDlgItem(id); }
    QWidget* control(int id) const;
    template <class T>
    T* control(int id) const
    {
        return dynamic_cast<T*>(control(id));
    }
    void setDlgItemText(int id, const QString& text) const;
    QString getDlgItemText(int id) const;
    void checkDlgButton(int id, bool checked) const;
    bool isDlgButtonChecked(int id) const;

    // Puts a window of the program in place of a template control: the
    // control goes and `wnd` is created with its class, position, size,
    // text, visibility and control ID (as the program's own classes of
    // owner-drawn buttons and statics do). False when there is no control.
    bool replaceDlgItem(int id, Wnd& wnd, const QString& className, std::uint32_t extraStyle = 0);

    // Runs doDataExchange() to load (save == false) or save the fields.
    // False when a field was refused; the prompt has then been shown and
    // the control focused.
    bool updateData(bool save = true);

    // Routing: WM_COMMAND goes to onCommand, WM_NOTIFY to onNotify. Their
    // defaults look in the tables filled by the constructor of the
    // derived class; IDOK runs onOK, IDCANCEL onCancel.
    using CommandHandler = std::function<void()>;
    void onCommand(int code, int id, CommandHandler handler);
    using NotifyHandler = std::function<LResult(const NotifyHeader&)>;
    void onNotify(int code, int id, NotifyHandler handler);

    LResult windowProc(MsgId message, WParam w, LParam l) override;

protected:
    virtual bool onInitDialog()
    {
        updateData(false);
        return true;
    }
    virtual void doDataExchange(DataExchange&) {}
    // True when handled.
    virtual bool onCommand(WParam w, LParam l);
    virtual bool onNotify(WParam w, LParam l, LResult& result);
    virtual void onOK();
    virtual void onCancel();
    // The button that Enter clicks when no push button has the focus:
    // the template's default button, else IDOK. Enter asks the dialog by
    // DM_GETDEFID, which this answers; a dialog that answers without
    // DC_HASDEFID (a page whose button 1 must be clicked, never pressed
    // by Enter) makes Enter do nothing.
    int defaultButtonId() const;

private:
    friend class DialogKeyFilter;
    bool build(WindowHandle parent, std::uint32_t style);
    // WM_INITDIALOG, then the controls whose texts do not fit grow
    // (fitDialogTexts).
    void initDialog();
    void adoptControls();
    // Enter and Esc; a page hands them to the dialog it lies in (Esc
    // always, Enter when the page has no default button of its own).
    bool handleKey(int key, QWidget* target);
    // Ctrl+Tab (forwards) and Ctrl+Shift+Tab: the next or previous tab of
    // the dialog's first shown tab control, as a click on it selects it;
    // a page hands the key to the dialog it lies in. False without one.
    bool stepTab(bool backwards);
    // The dialog a page lies in; null for a dialog that is no page, or a
    // page of a window that is no dialog.
    Dialog* enclosingDialog() const;

    const int templateId_;
    WindowHandle parent_;
    int result_ = 0;
    bool ended_ = false;
    bool modeless_ = false;
    QEventLoop* loop_ = nullptr;
    std::map<std::pair<int, int>, CommandHandler> commands_;
    std::map<std::pair<int, int>, NotifyHandler> notifies_;
    std::unique_ptr<QObject> keyFilter_;
};

}  // namespace ui
