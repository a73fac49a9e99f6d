// The live-window check itself: each finding fires on a walk that has the
// fault and stays quiet on one without it; the window audit, run inside
// this program on windows of its own, sees a cut label, a cut list cell, a
// text its window draws too narrow, a text its window shortens itself, a
// window off the screen, a dialog that Esc does not close and a hidden
// window that has the keyboard focus; SIGUSR1 writes a walk into the audit
// file.

#include "livewindows/LiveWindowCheck.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <csignal>
#include <memory>

#include "ui/Dc.h"
#include "ui/WindowAudit.h"
#include "ui/controls/ListViewWidget.h"
#include "ui/testing/PumpUntil.h"

namespace {

using tarvo::livewindows::AuditScreen;
using tarvo::livewindows::AuditText;
using tarvo::livewindows::AuditWalk;
using tarvo::livewindows::AuditWindow;
using tarvo::livewindows::escapeFinding;
using tarvo::livewindows::findings;

// A 1366 x 768 screen (at 125 %: 1093 x 614) with a panel of 30 below.
AuditWalk Screen()
{
    AuditWalk walk;
    walk.scale = 1.25;
    // 1366 / 1.25 = 1092.8 and 768 / 1.25 = 614.4 round to 1093 x 614. The work area stops 30
    // above the bottom edge, at 584, so a frame can lie on the screen and still leave the work
    // area.
    walk.screens.push_back(AuditScreen{QRect(0, 0, 1093, 614), QRect(0, 0, 1093, 584)});
    return walk;
}

// The walk of Screen() with one exposed window on it, of id 1 and xid 0. Without a geometry the
// inside is taken from the frame, 1 off the sides and the bottom and 20 off the top for the
// caption: a frame at 100,100 of 400 x 300 gives 101,120 of 398 x 279. Pass a geometry where frame
// and inside must disagree.
AuditWalk WithWindow(const QString& kind, const QString& state, QRect frame, QRect geometry = {})
{
    AuditWalk walk = Screen();
    walk.windows.push_back(
        AuditWindow{1, 0, QStringLiteral("Device configuration"), QStringLiteral("#32770"), kind, state, frame,
                    geometry.isNull() ? frame.adjusted(1, 20, -1, -1) : geometry, 0, true});
    return walk;
}

// The text belongs to window 1, the id WithWindow gives. The dialog lies well inside the work
// area, so only the text itself can give a finding. Its rectangle is as wide as `have`.
AuditWalk WithText(const QString& text, int need, int have)
{
    AuditWalk walk = WithWindow(QStringLiteral("dialog"), QStringLiteral("normal"), QRect(100, 100, 400, 300));
    walk.texts.push_back(AuditText{text, 1, QStringLiteral("Static (1002)"), need, have, QRect(120, 140, have, 20)});
    return walk;
}

TEST(LiveWindowCheck, EachFindingFiresOnItsFaultOnly)
{
    struct Case {
        const char* what;
        AuditWalk walk;
        std::uint32_t lang;
        const char* expected;  // the finding, empty for none
    };
    const Case cases[] = {
        {"a cut text", WithText(QStringLiteral("Modify local configuration"), 160, 120), 1033,
         "\"Device configuration\", Static (1002): \"Modify local configuration\" is cut (needs 160 px, has 120)"},
        {"a text that fits", WithText(QStringLiteral("Users"), 40, 120), 1033, ""},
        {"a pixel of rounding", WithText(QStringLiteral("Users"), 121, 120), 1033, ""},
        {"Chinese in the English session", WithText(QStringLiteral("正常"), 30, 120), 1033,
         "\"Device configuration\", Static (1002): foreign text \"正常\""},
        {"English in the Chinese session", WithText(QStringLiteral("Search done"), 80, 120), 2052,
         "\"Device configuration\", Static (1002): foreign text \"Search done\""},
        {"the operator's own name", WithText(QStringLiteral("Gate camera"), 80, 120), 2052, ""},
        {"a time and an address", WithText(QStringLiteral("12:30:00 192.168.1.2"), 80, 120), 2052, ""},
        {"a folder's path in the Chinese session", WithText(QStringLiteral("/root"), 30, 120), 2052, ""},
        {"a dialog taller than the work area, its caption above the screen",
         WithWindow(QStringLiteral("dialog"), QStringLiteral("normal"), QRect(-2, -4, 1096, 603)), 1033,
         "window \"Device configuration\" at -2,-4 1096x603 leaves the screen 0,0 1093x614"},
        {"a frame over the panel", WithWindow(QStringLiteral("frame"), QStringLiteral("normal"), QRect(0, 100, 800, 500)),
         1033, "window \"Device configuration\" at 0,100 800x500 leaves the work area 0,0 1093x584"},
        {"a maximised frame in the work area",
         WithWindow(QStringLiteral("frame"), QStringLiteral("maximized"), QRect(0, 0, 1093, 585)), 1033, ""},
        {"a menu over the panel", WithWindow(QStringLiteral("popup"), QStringLiteral("normal"), QRect(900, 500, 150, 100)),
         1033, ""},
        {"full screen with the frame offset",
         WithWindow(QStringLiteral("frame"), QStringLiteral("fullscreen"), QRect(0, 0, 1093, 614), QRect(0, 20, 1093, 614)),
         1033, "window \"Device configuration\" in full screen covers 0,20 1093x614, not the screen 0,0 1093x614"},
        {"a box not yet on the screen, before its size",
         [] {
             // This walk has two faults, a text that needs 160 and has 1, and a frame above and
             // left of the screen. Being not exposed is what must keep both quiet.
             AuditWalk walk = WithText(QStringLiteral("Modify local configuration"), 160, 1);
             walk.windows[0].frame = QRect(-5, -5, 1, 1);
             walk.windows[0].exposed = false;
             return walk;
         }(),
         1033, ""},
        {"the keyboard focus on a hidden window",
         [] {
             // The frame is 585 high on a work area of 584, which is within the pixel of rounding,
             // so the focus is the one finding expected.
             AuditWalk walk = WithWindow(QStringLiteral("frame"), QStringLiteral("maximized"), QRect(0, 0, 1093, 585));
             walk.hiddenFocus = QStringLiteral("#32770 (214)");
             return walk;
         }(),
         1033, "the keys go to hidden window #32770 (214), not to the window shown active"},
        {"full screen over the whole screen",
         WithWindow(QStringLiteral("frame"), QStringLiteral("fullscreen"), QRect(0, 0, 1093, 614), QRect(0, 0, 1093, 614)),
         1033, ""},
    };
    for (const Case& c : cases) {
        // The operator's name goes to every case. In the Chinese session it excuses "Gate camera",
        // while "Search done", which is not on the list, is still foreign.
        const QStringList found = findings(c.walk, c.lang, {QStringLiteral("Gate camera")});
        // The whole list is compared, not searched: a second finding fails a case as much as a
        // missing one, and an empty string means no finding at all.
        EXPECT_EQ(found.join(QLatin1Char('\n')).toStdString(), c.expected) << c.what;
    }
}

TEST(LiveWindowCheck, ADeadEscFiresWhenTheWindowStaysOrStaysInFullScreen)
{
    // WithWindow leaves the xid 0; 77 is the window that the cases below ask escapeFinding about.
    const auto walkOf = [](const QString& kind, const QString& state) {
        AuditWalk walk = WithWindow(kind, state, QRect(0, 0, 400, 300));
        walk.windows[0].xid = 77;
        return walk;
    };
    const AuditWalk dialog = walkOf(QStringLiteral("dialog"), QStringLiteral("normal"));
    const AuditWalk fullScreen = walkOf(QStringLiteral("frame"), QStringLiteral("fullscreen"));
    const AuditWalk frame = walkOf(QStringLiteral("frame"), QStringLiteral("normal"));
    // A walk without windows serves twice: as `after` it is a dialog that went, as `before` a
    // window that Esc could not have been sent to.
    const AuditWalk none = Screen();
    struct Case {
        const char* what;
        // References to the walks above, which outlive the table.
        const AuditWalk& before;
        const AuditWalk& after;
        const char* expected;
    };
    const Case cases[] = {
        {"the dialog went", dialog, none, ""},
        {"the dialog stays", dialog, dialog, "window \"Device configuration\" stays after Esc"},
        {"full screen left", fullScreen, frame, ""},
        {"full screen kept", fullScreen, fullScreen, "window \"Device configuration\" stays in full screen after Esc"},
        {"Esc to a window that was not shown", none, dialog, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(escapeFinding(c.before, c.after, 77).toStdString(), c.expected) << c.what;
}

// A dialog that swallows Esc, as a box whose keys nobody answers does.
class DeadEscDialog : public QDialog {
protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        // QDialog closes itself on Esc in its own keyPressEvent. Accepting the event without
        // calling that leaves the dialog open and also keeps the key from going on to a parent.
        // Other keys work as usual.
        if (e->key() == Qt::Key_Escape)
            e->accept();
        else
            QDialog::keyPressEvent(e);
    }
};

AuditWalk WalkOfOurWindows()
{
    // The audit is called directly here, without the signal or the audit file. It gives a QList
    // and walkFromLines takes a vector, hence the copy.
    const QList<QJsonObject> lines = ui::auditWindows();
    return tarvo::livewindows::walkFromLines(std::vector<QJsonObject>(lines.begin(), lines.end()));
}

TEST(LiveWindowCheck, ADeadEscIsSeenOnAShownDialog)
{
    // The plain dialog shows that a working Esc gives no finding, the dead one that the same steps
    // do find the fault.
    for (const bool dead : {false, true}) {
        std::unique_ptr<QDialog> box = dead ? std::make_unique<DeadEscDialog>() : std::make_unique<QDialog>();
        box->setWindowTitle(QStringLiteral("Settings"));
        box->setGeometry(40, 40, 300, 200);
        box->show();
        // show() returns before the window is on the screen, and the check leaves a window alone
        // that is not exposed.
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return box->windowHandle()->isExposed(); }, 60000));
        const std::uint64_t xid = box->winId();
        const AuditWalk before = WalkOfOurWindows();
        // escapeFinding is also empty for a window that `before` lacks, so without this the plain
        // dialog would pass even if the audit had never seen it.
        ASSERT_NE(before.windowTitled({QStringLiteral("Settings")}), nullptr);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent calls the dialog's handler before it returns and needs no keyboard focus, so
        // the next walk can be taken at once.
        QCoreApplication::sendEvent(box.get(), &press);
        const QString found = escapeFinding(before, WalkOfOurWindows(), xid);
        if (dead)
            EXPECT_EQ(found.toStdString(), "window \"Settings\" stays after Esc");
        else
            EXPECT_TRUE(found.isEmpty()) << found.toStdString();
    }
}

// A widget that draws its texts as the suite's windows do, through a Dc:
// one too wide for its box, one it shortens itself first.
class DrawnTexts : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Declared after the painter it draws with, so it is destroyed first.
        ui::Dc dc(&painter);
        dc.drawText(QStringLiteral("Full screen"), ui::Rect{4, 4, 24, 24}, ui::DT_SINGLELINE);
        // The string drawn next is already short and shows nothing of the cut, so the audit is
        // told the full text with the width it needs, 90, and the width it has, 40.
        ui::auditShortenedText(QStringLiteral("Electronic maps"), 90, 40);
        dc.drawText(QStringLiteral("Elec..."), ui::Rect{4, 30, 44, 50}, ui::DT_SINGLELINE);
    }
};

// Judges this program's windows as an English session with no operator's names, so a test that
// uses it should show English texts only.
QStringList FindingsOfOurWindows()
{
    const QList<QJsonObject> lines = ui::auditWindows();
    return findings(tarvo::livewindows::walkFromLines(std::vector<QJsonObject>(lines.begin(), lines.end())), 1033);
}

TEST(LiveWindowCheck, TheAuditSeesTheTextsOfShownWindows)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Users"));
    window.setGeometry(20, 40, 320, 240);
    // Label, list and drawn widget are children of the window on the stack, which deletes them.
    auto* label = new QLabel(QStringLiteral("Maximise and minimise the windows"), &window);
    label->setGeometry(4, 4, 60, 20);
    auto* list = new ui::ListViewWidget(&window);
    list->setGeometry(4, 30, 200, 100);
    list->setHeaderLabels({QStringLiteral("User")});
    // Narrow enough to cut the cell "operator", yet wide enough for the header "User"; the last
    // expectation relies on both.
    list->header()->resizeSection(0, 40);
    list->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("operator")}));
    auto* drawn = new DrawnTexts;
    drawn->setParent(&window);
    drawn->setGeometry(210, 30, 100, 100);
    window.show();

    QWidget elsewhere;
    elsewhere.setWindowTitle(QStringLiteral("Elsewhere"));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Starts 50 left of the last column and is 200 wide. On a screen 1920 wide at 0, right() is
    // 1919, so the window runs from 1869 to 2068, 149 past the edge.
    elsewhere.setGeometry(screen.right() - 50, 40, 200, 100);
    elsewhere.show();
    // The audit sees what is on the screen.
    ASSERT_TRUE(ui::testing::pumpUntil(
        [&] { return window.windowHandle()->isExposed() && elsewhere.windowHandle()->isExposed(); }, 60000));

    const QString found = FindingsOfOurWindows().join(QLatin1Char('\n'));
    // Only the start of the finding is matched, since the widths depend on the fonts of the
    // machine.
    EXPECT_NE(found.indexOf(QStringLiteral("\"Users\", QLabel: \"Maximise and minimise the windows\" is cut")), -1)
        << found.toStdString();
    EXPECT_NE(found.indexOf(QStringLiteral("\"Users\", QTreeWidget cell: \"operator\" is cut")), -1)
        << found.toStdString();
    // DrawnTexts has no Q_OBJECT, so its meta-object carries the name QWidget, which is the place
    // expected here.
    EXPECT_NE(found.indexOf(QStringLiteral("\"Users\", QWidget: \"Full screen\" is cut")), -1) << found.toStdString();
    // These widths can be matched in full, as paintEvent states them itself.
    EXPECT_NE(found.indexOf(QStringLiteral("\"Users\", QWidget shortened: \"Electronic maps\" is cut (needs 90 px, has 40)")),
              -1)
        << found.toStdString();
    EXPECT_NE(found.indexOf(QStringLiteral("window \"Elsewhere\"")), -1) << found.toStdString();
    // The closing quote matters: without it the window's title "Users" would match too.
    EXPECT_EQ(found.indexOf(QStringLiteral("\"User\"")), -1) << "the header fits: " << found.toStdString();
}

// A window shown and hidden at once, activated by the window manager only
// after the hide: Qt then gives it every key.
TEST(LiveWindowCheck, TheAuditSeesTheKeysGoToAHiddenWindow)
{
    QWidget shown;
    shown.setWindowTitle(QStringLiteral("Shown"));
    QWidget pane;
    // The finding below names the hidden window by this name.
    pane.setObjectName(QStringLiteral("Pane"));
    for (QWidget* w : {&shown, &pane}) {
        w->show();
        w->windowHandle()->requestActivate();
        // Activation is a request that the window system answers later. The pane comes second, so
        // it has the focus when the loop ends.
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return QGuiApplication::focusWindow() == w->windowHandle(); }, 60000));
    }
    // With the focused pane still shown there must be no such finding, which ties the one below to
    // the hide. Other findings about these windows are filtered out.
    EXPECT_EQ(FindingsOfOurWindows().filter(QStringLiteral("hidden window")).join(u'\n').toStdString(), "");
    pane.hide();
    // hide() keeps the native window and its handle, so the pane can still be activated.
    pane.windowHandle()->requestActivate();
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return QGuiApplication::focusWindow() == pane.windowHandle(); }, 60000));
    EXPECT_EQ(FindingsOfOurWindows().filter(QStringLiteral("hidden window")).join(u'\n').toStdString(),
              "the keys go to hidden window Pane, not to the window shown active");
}

// The audit file is named in this test's environment (CMakeLists.txt).
TEST(LiveWindowCheck, TheSignalAppendsAWalkToTheAuditFile)
{
    const QString file = qEnvironmentVariable("TARVO_WINDOW_AUDIT");
    ASSERT_FALSE(file.isEmpty());
    // Walks are appended, so what an earlier run left would spoil the count of one below.
    QFile::remove(file);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Signalled"));
    window.show();
    // SIGUSR1 ends a process that has no handler for it, so this also needs the audit's handler in
    // place.
    ASSERT_EQ(::raise(SIGUSR1), 0);
    // readWalks gives finished walks only, so the wait does not end on a walk half written.
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !tarvo::livewindows::readWalks(file).empty(); }, 60000));
    const std::vector<AuditWalk> walks = tarvo::livewindows::readWalks(file);
    ASSERT_EQ(walks.size(), 1u);
    EXPECT_NE(walks[0].windowTitled({QStringLiteral("Signalled")}), nullptr);
    QFile::remove(file);
}

}  // namespace
