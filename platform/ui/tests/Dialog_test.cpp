#include "ui/Dialog.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "ui/DataExchange.h"
#include "ui/FileDialogs.h"
#include "ui/MessageBox.h"
#include "ui/OwnerDrawButton.h"
#include "ui/Post.h"
#include "ui/TextFit.h"
#include "ui/controls/ControlRef.h"
#include "ui/src/ModalWaits.h"
#include "ui/testing/DialogScript.h"
#include "ui/testing/Input.h"
#include "ui/testing/MessageBoxScript.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/PumpUntil.h"

void registerUiTestDialogs();

using namespace ui;
using ui::testing::DialogScript;
using ui::testing::Input;
using ui::testing::MessageBoxScript;
using ui::testing::MessageLog;

namespace {

class AddDialog : public Dialog {
public:
    AddDialog() : Dialog(900)
    {
        onCommand(CBN_SELCHANGE, 1004, [this] {
            updateData(true);
            port = mode == 1 ? 443 : 80;
            updateData(false);
        });
        onCommand(BN_CLICKED, 1010, [this] { ++radioClicks; });
    }
    void doDataExchange(DataExchange& dx) override
    {
        dx.text(1001, name, 31);
        dx.integer(1002, port, 1, 65535);
        dx.check(1003, relay);
        dx.comboIndex(1004, mode);
        dx.radio(1010, address);
    }
    QString name = "cam";
    int port = 80;
    bool relay = false;
    int mode = 0;
    int address = 0;
    int radioClicks = 0;
};

class DialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerUiTestDialogs(); }
    void TearDown() override { Dialog::setOpenHook(nullptr); }
};

TEST_F(DialogTest, TemplateLoadsAndControlsAreFoundById)
{
    AddDialog dlg;
    bool checked = false;
    Dialog::setOpenHook([&](Dialog& d) {
        checked = true;
        EXPECT_EQ(d.getWindowText(), QStringLiteral("添加设备"));
        EXPECT_EQ(d.getDlgItemText(1005), QStringLiteral("设备名称"));
        EXPECT_EQ(d.getDlgItemText(1001), "cam");
        EXPECT_EQ(d.getDlgItemText(1002), "80");
        ASSERT_NE(d.control<QLineEdit>(1001), nullptr);
        EXPECT_EQ(d.control<QLineEdit>(1001)->maxLength(), 31);
        EXPECT_EQ(d.control<QComboBox>(1001), nullptr);  // wrong kind
        EXPECT_NE(d.getDlgItem(1020), WindowHandle::None);
        EXPECT_FALSE(d.control(1020)->isVisible());  // hidden in the template
        EXPECT_TRUE(d.isDlgButtonChecked(1010));
        EXPECT_EQ(WindowRegistry::instance().parent(d.getDlgItem(1001)), d.handle());
        d.endDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.doModal(), IDCANCEL);
    EXPECT_TRUE(checked);
    EXPECT_EQ(dlg.handle(), WindowHandle::None);
}

// A group box is an etched frame on the dialog's own background: inside it
// the dialog's colour shows, the colour every control in the box paints
// behind its text, so no control stands out as a lighter rectangle.
TEST_F(DialogTest, GroupBoxesShowTheDialogsBackground)
{
    Dialog d(902);
    ASSERT_TRUE(d.createModeless());
    QWidget* group = d.control(1005);
    ASSERT_NE(group, nullptr);
    const QImage shown = d.widget()->grab().toImage();
    const QRect box = group->geometry();
    const QColor inside = shown.pixelColor(box.right() - 20, box.bottom() - 10);
    const QColor check = d.control(1006)->grab().toImage().pixelColor(d.control(1006)->width() - 2, 2);
    EXPECT_EQ(inside, toQColor(sysColor(COLOR_BTNFACE)));
    EXPECT_EQ(check, inside) << "the check box's background is the box's";
    d.destroyWindow();
}

TEST_F(DialogTest, MissingTemplateFails)
{
    Dialog dlg(12345);
    EXPECT_EQ(dlg.doModal(), -1);
}

TEST_F(DialogTest, DataExchangeRefusesBadIntegersWithPromptAndKeepsDialogOpen)
{
    struct Case {
        QString port;
        QString prompt;  // empty: accepted
        int stored;
    };
    const Case cases[] = {
        {"abc", QStringLiteral("请输入一个整数。"), 80},
        {"70000", QStringLiteral("请输入 1 到 65535 之间的整数。"), 80},
        {"0", QStringLiteral("请输入 1 到 65535 之间的整数。"), 80},
        {" 8080 ", QString(), 8080},
    };
    for (const Case& c : cases) {
        AddDialog dlg;
        MessageBoxScript boxes;
        if (!c.prompt.isEmpty()) boxes.expect(c.prompt);
        bool stillOpen = false;
        Dialog::setOpenHook([&](Dialog& d) {
            d.setDlgItemText(1002, c.port);
            QTest::mouseClick(d.control(IDOK), Qt::LeftButton);
            stillOpen = !d.hasEnded();
            if (stillOpen) d.endDialog(IDCANCEL);
        });
        const int r = dlg.doModal();
        EXPECT_EQ(r, c.prompt.isEmpty() ? IDOK : IDCANCEL) << c.port.toStdString();
        EXPECT_EQ(stillOpen, !c.prompt.isEmpty());
        EXPECT_EQ(dlg.port, c.stored);
    }
}

TEST_F(DialogTest, NotificationsRouteToTheTableAndSelectionChangeRunsUserCode)
{
    AddDialog dlg;
    Dialog::setOpenHook([&](Dialog& d) {
        auto* combo = d.control<QComboBox>(1004);
        combo->setCurrentIndex(1);  // by the program: no notification
        EXPECT_EQ(d.getDlgItemText(1002), "80");
        emit combo->activated(1);  // as the operator does
        EXPECT_EQ(d.getDlgItemText(1002), "443");
        QTest::mouseClick(d.control(1010), Qt::LeftButton, {}, QPoint(5, 10));
        d.endDialog(IDCANCEL);
    });
    dlg.doModal();
    EXPECT_EQ(dlg.radioClicks, 1);
}

TEST_F(DialogTest, EnterClicksDefaultAndEscapeCancels)
{
    for (const auto& [key, expected] : {std::pair{Qt::Key_Return, IDOK}, std::pair{Qt::Key_Escape, IDCANCEL}}) {
        AddDialog dlg;
        Dialog::setOpenHook([key = key](Dialog& d) {
            QWidget* edit = d.control(1001);
            QTest::keyClick(edit, key);
            if (!d.hasEnded()) d.endDialog(-5);
        });
        EXPECT_EQ(dlg.doModal(), expected);
    }
}

// A dialog that answers DM_GETDEFID without a default button (a page whose
// button 1 is clicked only by hand): Enter does nothing, a click still
// works, Escape still cancels.
class NoDefaultDialog : public AddDialog {
public:
    int oks = 0;
    LResult windowProc(MsgId message, WParam w, LParam l) override
    {
        if (message == DM_GETDEFID) return 0;
        return AddDialog::windowProc(message, w, l);
    }

protected:
    void onOK() override { ++oks; }
};

TEST_F(DialogTest, EnterDoesNothingWithoutADefaultButton)
{
    NoDefaultDialog dlg;
    Dialog::setOpenHook([&](Dialog& d) {
        EXPECT_EQ(d.sendMessage(DM_GETDEFID, 0, 0), 0);
        QTest::keyClick(d.control(1001), Qt::Key_Return);
        EXPECT_EQ(dlg.oks, 0);
        QTest::mouseClick(d.control(IDOK), Qt::LeftButton);
        EXPECT_EQ(dlg.oks, 1);
        QTest::keyClick(d.control(1001), Qt::Key_Escape);
        if (!d.hasEnded()) d.endDialog(-5);
    });
    EXPECT_EQ(dlg.doModal(), IDCANCEL);
}

TEST_F(DialogTest, ModelessDialogEndsAndGoes)
{
    auto dlg = std::make_unique<AddDialog>();
    ASSERT_TRUE(dlg->createModeless());
    const WindowHandle h = dlg->handle();
    EXPECT_TRUE(dlg->isWindowVisible());
    QTest::mouseClick(dlg->control(IDCANCEL), Qt::LeftButton);
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return !isWindow(h); }));

    // A pop-up without a caption is borderless.
    auto bare = std::make_unique<AddDialog>();
    ASSERT_TRUE(bare->createModeless(WindowHandle::None, WS_POPUP));
    EXPECT_TRUE(bare->widget()->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(bare->getStyle() & WS_CAPTION);
    bare->destroyWindow();
}

// A dialog made hidden is initialised but never shown (never mapped, so the
// window manager has nothing to activate) until it is shown.
class ShowCounter : public QObject {
public:
    int shows = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Show) ++shows;
        return false;
    }
};

class HiddenDialog : public AddDialog {
public:
    bool onInitDialog() override
    {
        initialised = true;
        widget()->installEventFilter(&counter);
        return AddDialog::onInitDialog();
    }
    ShowCounter counter;
    bool initialised = false;
};

TEST_F(DialogTest, HiddenModelessDialogIsNeverShownUntilAsked)
{
    HiddenDialog dlg;
    ASSERT_TRUE(dlg.createHidden());
    EXPECT_TRUE(dlg.initialised);
    EXPECT_FALSE(dlg.isWindowVisible());
    EXPECT_EQ(dlg.counter.shows, 0);
    dlg.showWindow(SW_SHOW);
    EXPECT_TRUE(dlg.isWindowVisible());
    EXPECT_EQ(dlg.counter.shows, 1);
    dlg.destroyWindow();
}

// A script runs its steps for each template ID in turn, typing and clicking
// through Qt; an unexpected dialog fails the test and is cancelled.
TEST_F(DialogTest, ScriptRunsStepsByTemplateInOrderAndRefusesTheUnexpected)
{
    DialogScript script;
    std::vector<QString> names;
    for (const char* typed : {"front door", "Yard 2"}) {
        script.onOpen(900, [&names, typed](Dialog& d) {
            d.setDlgItemText(1001, QString());
            Input::type(d.getDlgItem(1001), QString::fromLatin1(typed));
            names.push_back(d.getDlgItemText(1001));
            Input::click(d.getDlgItem(IDOK), Point{5, 5});
        });
    }
    AddDialog first, second;
    EXPECT_EQ(first.doModal(), IDOK);
    EXPECT_EQ(second.doModal(), IDOK);
    EXPECT_EQ(names, (std::vector<QString>{"front door", "Yard 2"}));
    EXPECT_EQ(second.name, "Yard 2");

    AddDialog third;
    int result = 0;
    EXPECT_NONFATAL_FAILURE(result = third.doModal(), "unexpected dialog 900");
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(script.opened(), (std::vector<int>{900, 900, 900}));
}

// Dialogs take double clicks on their own surface, as their class asks.
TEST_F(DialogTest, DialogSurfaceReceivesDoubleClicks)
{
    class ClickDialog : public AddDialog {
    public:
        LResult windowProc(MsgId m, WParam w, LParam l) override
        {
            if (m == WM_LBUTTONDBLCLK) dblClicks.push_back(pointFromLParam(l));
            return AddDialog::windowProc(m, w, l);
        }
        std::vector<Point> dblClicks;
    };
    ClickDialog dlg;
    DialogScript script;
    script.onOpen(900, [](Dialog& d) {
        Input::dblClick(d.handle(), Point{3, 3});  // a corner no control covers
        d.endDialog(IDCANCEL);
    });
    dlg.doModal();
    EXPECT_EQ(dlg.dblClicks, (std::vector<Point>{{3, 3}}));
}

TEST_F(DialogTest, AModalWindowEndsTheMouseCaptureAndGetsTheMouse)
{
    MessageLog owner;
    ASSERT_TRUE(owner.create("CaptureOwner", "", WS_POPUP | WS_VISIBLE, Rect{0, 0, 200, 200}, WindowHandle::None));
    owner.setCapture();
    AddDialog dlg;
    DialogScript script;
    script.onOpen(900, [&](Dialog& d) {
        EXPECT_EQ(Wnd::getCapture(), WindowHandle::None);
        EXPECT_EQ(owner.count(WM_CANCELMODE), 1);
        Input::click(d.getDlgItem(1010), Point{5, 5});
        d.endDialog(IDCANCEL);
    });
    dlg.doModal();
    EXPECT_EQ(dlg.radioClicks, 1);

    owner.setCapture();
    MessageBoxScript boxes;
    boxes.expect("locked", IDOK);
    EXPECT_EQ(messageBox(owner.handle(), "locked", "", MB_OK), IDOK);
    EXPECT_EQ(Wnd::getCapture(), WindowHandle::None);
    EXPECT_EQ(owner.count(WM_CANCELMODE), 2);
    owner.destroyWindow();
}

TEST_F(DialogTest, EnterClicksTheOwnerDrawnButtonThatHasTheFocus)
{
    class SkinnedDialog : public AddDialog {
    public:
        bool onInitDialog() override
        {
            replaceDlgItem(IDCANCEL, cancel, QString::fromLatin1(OwnerDrawButton::kClassName));
            return AddDialog::onInitDialog();
        }
        OwnerDrawButton cancel;
    };
    SkinnedDialog dlg;
    DialogScript script;
    script.onOpen(900, [&](Dialog& d) {
        // Pressed, then released beside it: no click, but the button keeps the focus.
        Input::press(dlg.cancel.handle(), Point{3, 3});
        Input::release(dlg.cancel.handle(), Point{-30, -30});
        EXPECT_EQ(Wnd::getFocus(), dlg.cancel.handle());
        Input::key(d.handle(), Qt::Key_Return);
        if (!d.hasEnded()) d.endDialog(-5);  // Enter ended nothing
    });
    EXPECT_EQ(dlg.doModal(), IDCANCEL);
}

// A modal run over an owner window that is destroyed while the run waits
// (a posted WM_CLOSE, or the window manager's close, which Qt delivers in
// the owner's own event handler) ends with the cancelled answer, and the
// layer keeps nothing of it registered; also while a box that Qt builds on
// the stack over the run's window (as the file dialog warns of a missing
// folder) waits in its turn.
// A box without a caption shows the application's title; a box is at
// least as wide as its caption needs, so the window manager shows it whole.
TEST_F(DialogTest, MessageBoxesShowTheirCaptionWhole)
{
    const QString saved = appTitle();
    setAppTitle(QStringLiteral("Clockset"));
    struct Case {
        QString caption, shown;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("Clockset")},
        {QStringLiteral("Check for updates"), QStringLiteral("Check for updates")},
        {QStringLiteral("A caption much longer than the text of the box"),
         QStringLiteral("A caption much longer than the text of the box")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        QString title;
        int width = 0;
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(ui::testing::pumpUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }));
            QWidget* box = QApplication::activeModalWidget();
            title = box->windowTitle();
            width = box->width();
            box->close();
        });
        messageBox(WindowHandle::None, QStringLiteral("Update failed!"), c.caption, MB_OK | MB_ICONWARNING);
        EXPECT_EQ(title, c.shown);
        QFont bold = QApplication::font();
        bold.setBold(true);
        EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(c.shown) + kCaptionChrome);
    }
    setAppTitle(saved);
}

TEST_F(DialogTest, ARunWhoseOwnerIsDestroyedWhileItWaitsEndsCancelled)
{
    struct Run {
        const char* name;
        std::function<bool(WindowHandle)> cancelled;  // runs over the owner; true for the cancelled answer
    };
    const Run runs[] = {
        {"yes/no box", [](WindowHandle o) { return messageBox(o, "Save?", "", MB_YESNO) == IDNO; }},
        {"ok/cancel box", [](WindowHandle o) { return messageBox(o, "Go?", "", MB_OKCANCEL | MB_ICONQUESTION) == IDCANCEL; }},
        {"open file", [](WindowHandle o) { return !FileDialogs::openFile(o, "(*.h264)|*.h264||").has_value(); }},
        {"colour", [](WindowHandle o) { return !FileDialogs::chooseColor(o, rgb(1, 2, 3)).has_value(); }},
        {"template dialog", [](WindowHandle o) { return Dialog(900, o).doModal() == IDCANCEL; }},
    };
    struct Close {
        const char* name;
        std::function<void(WindowHandle)> close;
    };
    const Close closes[] = {
        {"posted", [](WindowHandle h) { post(h, WM_CLOSE, 0, 0); }},
        {"window manager", [](WindowHandle h) { WindowRegistry::instance().widget(h)->close(); }},
    };
    for (const bool nested : {false, true}) {
        for (const Close& close : closes) {
            for (const Run& run : runs) {
                SCOPED_TRACE(std::string(close.name) + ", " + run.name + (nested ? ", under Qt's box" : ""));
                MessageLog owner;
                ASSERT_TRUE(
                    owner.create("DialogOwner", "", WS_POPUP | WS_VISIBLE, Rect{0, 0, 300, 200}, WindowHandle::None));
                const WindowHandle h = owner.handle();
                QPointer<QWidget> outer;  // the run's window, once it shows
                QTimer opener;            // nested: Qt's box over it
                QObject::connect(&opener, &QTimer::timeout, [&] {
                    if (!(outer = QApplication::activeModalWidget())) return;
                    opener.stop();
                    QMessageBox::warning(outer, "Folder", "Not found");
                });
                QTimer closer;  // closes the owner once the innermost window shows
                QObject::connect(&closer, &QTimer::timeout, [&] {
                    QWidget* top = QApplication::activeModalWidget();
                    if (!top || (nested && (!outer || top == outer))) return;
                    closer.stop();
                    close.close(h);
                });
                if (nested) opener.start(0);
                closer.start(0);
                EXPECT_TRUE(run.cancelled(h));
                EXPECT_FALSE(isWindow(h));
                EXPECT_EQ(detail::standardDialogsOpen(), 0);
                EXPECT_EQ(detail::modalDialogsRunning(WindowHandle::None), 0);
                EXPECT_TRUE(ui::testing::pumpUntil([] { return !QApplication::activeModalWidget(); }));
            }
        }
    }
}

// The windows of Qt's own take their keys themselves: over a dialog whose
// pre-translation swallows Enter and Esc (as the suite's dialog programs'
// main windows do), Esc answers a message box as its cancel, Enter takes
// its default button, Esc cancels a file or folder dialog and closes the
// open list of a combo box, and the dialog beneath never sees those keys.
TEST_F(DialogTest, QtsOwnWindowsTakeTheirKeysOverADialogThatSwallowsThem)
{
    class SwallowingDialog : public AddDialog {
    public:
        bool preTranslateMessage(Msg& msg) override
        {
            if (msg.message != WM_KEYDOWN || (msg.wParam != VK_ESCAPE && msg.wParam != VK_RETURN)) return false;
            ++swallowed;
            return true;
        }
        int swallowed = 0;
    };
    struct Case {
        const char* name;
        Qt::Key key;
        std::function<int(WindowHandle)> run;  // shows Qt's window over the owner and gives its answer
        int answer;
    };
    const auto box = [](unsigned type) {
        return [type](WindowHandle o) { return messageBox(o, "Stop the service?", "", type); };
    };
    const int kCancelled = -1;
    const Case cases[] = {
        {"box with OK, Esc", Qt::Key_Escape, box(MB_OK), IDOK},
        {"box with OK and Cancel, Esc", Qt::Key_Escape, box(MB_OKCANCEL), IDCANCEL},
        {"box with OK and Cancel, Enter", Qt::Key_Return, box(MB_OKCANCEL), IDOK},
        {"box with Yes and No, Esc", Qt::Key_Escape, box(MB_YESNO), IDNO},
        {"file dialog, Esc", Qt::Key_Escape,
         [](WindowHandle o) { return FileDialogs::openFile(o, "(*.h264)|*.h264||") ? 0 : kCancelled; }, kCancelled},
        {"folder dialog, Esc", Qt::Key_Escape,
         [](WindowHandle o) { return FileDialogs::chooseFolder(o) ? 0 : kCancelled; }, kCancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwallowingDialog owner;
        ASSERT_TRUE(owner.createModeless());
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(ui::testing::pumpUntil([] { return QApplication::activeModalWidget() != nullptr; }, 60000));
            QWidget* window = QApplication::activeModalWidget();
            window->activateWindow();
            ASSERT_TRUE(ui::testing::pumpUntil([&] { return window->isActiveWindow(); }, 60000));
            QTest::keyClick(window->windowHandle(), c.key);
            // A key that did nothing leaves the window open: closed, the run ends.
            QTimer::singleShot(0, [window = QPointer<QWidget>(window)] {
                if (window) window->close();
            });
        });
        EXPECT_EQ(c.run(owner.handle()), c.answer);
        EXPECT_EQ(owner.swallowed, 0);
        owner.destroyWindow();
    }

    // A combo box's list, open in the dialog.
    SwallowingDialog dlg;
    ASSERT_TRUE(dlg.createModeless());
    auto* combo = dlg.control<QComboBox>(1004);
    combo->showPopup();
    QWidget* list = combo->view()->window();
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return list->isVisible(); }, 60000));
    QTest::keyClick(list->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return !list->isVisible(); }, 60000));
    EXPECT_EQ(dlg.swallowed, 0);
    EXPECT_TRUE(isWindow(dlg.handle()));
    dlg.destroyWindow();
}

// A page in a dialog hands Esc to the dialog, which is cancelled, and
// Enter when it has no default button of its own: the dialog's default
// button then ends it. A page with an OK of its own keeps Enter.
TEST_F(DialogTest, APageHandsEscAndEnterToTheDialogItLiesIn)
{
    struct Case {
        int page;  // template: 901 has no buttons, 902 an OK
        int focus;
        Qt::Key key;
        int result;  // of the dialog; 0: still open
    };
    const Case cases[] = {
        {901, 1102, Qt::Key_Escape, IDCANCEL},
        {901, 1102, Qt::Key_Return, IDOK},
        {902, 1002, Qt::Key_Escape, IDCANCEL},
        {902, 1002, Qt::Key_Return, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + " " + std::to_string(c.key));
        AddDialog dlg;
        Dialog page(c.page);
        bool pageEnded = false;
        Dialog::setOpenHook([&](Dialog& d) {
            ASSERT_TRUE(page.createChild(d.handle()));
            page.moveWindow(0, 0, 200, 100);
            page.showWindow(SW_SHOW);
            Input::key(page.getDlgItem(c.focus), c.key);
            pageEnded = page.hasEnded();
            if (!d.hasEnded()) d.endDialog(0);
        });
        EXPECT_EQ(dlg.doModal(), c.result);
        EXPECT_EQ(pageEnded, c.page == 902 && c.key == Qt::Key_Return) << "the page's own OK";
    }
}

// A page lives in its parent: Enter and Esc, which press its OK and Cancel,
// leave it there and working.
TEST_F(DialogTest, EnterAndEscLeaveAChildPageInPlace)
{
    MessageLog parent;
    ASSERT_TRUE(parent.create("PageParent", "", WS_POPUP | WS_VISIBLE, Rect{0, 0, 600, 400}, WindowHandle::None));
    AddDialog page;
    ASSERT_TRUE(page.createChild(parent.handle()));
    page.showWindow(SW_SHOW);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        page.control(1001)->setFocus();
        Input::key(page.getDlgItem(1001), key);
        QApplication::processEvents();
        EXPECT_TRUE(isWindow(page.handle())) << key;
        EXPECT_TRUE(page.isWindowVisible()) << key;
    }
    page.setDlgItemText(1001, "door");
    EXPECT_TRUE(page.updateData(true));
    EXPECT_EQ(page.name, "door");
    parent.destroyWindow();
    EXPECT_FALSE(isWindow(page.handle()));
}

// A page that goes off while it waits for work (a test mail) and on again
// gives every control back; a control switched off on its own stays off.
TEST_F(DialogTest, APageSwitchedOffAndOnAgainGivesItsControlsBack)
{
    MessageLog parent;
    ASSERT_TRUE(parent.create("PageParent", "", WS_POPUP | WS_VISIBLE, Rect{0, 0, 600, 400}, WindowHandle::None));
    AddDialog page;
    ASSERT_TRUE(page.createChild(parent.handle()));
    page.showWindow(SW_SHOW);
    ControlRef(page.getDlgItem(1002)).enableWindow(false);
    page.enableWindow(false);
    EXPECT_FALSE(page.control(1001)->isEnabled());
    page.enableWindow(true);
    for (int id : {1001, 1003, 1004}) EXPECT_TRUE(page.control(id)->isEnabled()) << id;
    EXPECT_FALSE(page.control(1002)->isEnabled());
    parent.destroyWindow();
}

}  // namespace
