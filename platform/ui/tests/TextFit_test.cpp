#include "ui/TextFit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <map>

#include "ui/Dialog.h"
#include "ui/SystemMetrics.h"

void registerUiTestDialogs();

using namespace ui;

namespace {

// Dialog 902: a form of two labelled edits ("名称", "端口") in one column, a
// group box "选项" with a check box, a label "备注" with nothing beside it,
// a hidden label and an OK button at the bottom right; 300 x 210.
constexpr int kName = 1001, kNameEdit = 1002, kPort = 1003, kPortEdit = 1004, kGroup = 1005, kCheck = 1006,
              kNote = 1007, kHidden = 1008;
constexpr int kGap = 4;      // what the fitting keeps between a control and the next
constexpr int kEdgeGap = 8;  // and between a control and the dialog's edge

class FormDialog : public Dialog {
public:
    FormDialog() : Dialog(902)
    {
        static const bool registered = (registerUiTestDialogs(), true);
        (void)registered;
    }
    std::map<int, QString> texts;  // given while it initialises

protected:
    bool onInitDialog() override
    {
        for (const auto& [id, text] : texts) setDlgItemText(id, text);
        return true;
    }
};

struct Geometry {
    std::map<int, QRect> controls;
    QSize dialog;
};

Geometry geometryOf(const Dialog& d)
{
    Geometry g;
    for (int id : {kName, kNameEdit, kPort, kPortEdit, kGroup, kCheck, kNote, kHidden, IDOK})
        g.controls[id] = d.control(id)->geometry();
    g.dialog = d.widget()->size();
    return g;
}

// The width a label needs for the text.
int widthOf(const QString& text) { return QLabel(text).sizeHint().width(); }

// What differs from the template: each control's move and growth.
struct Change {
    int dx = 0, dw = 0;
};

// The template's texts fit; a wider text grows its control into the free
// room beside it, else by a strip that moves what lies right of it and
// widens what lies across it, and the dialog with it.
TEST(TextFit, ControlsGrowIntoFreeRoomElseByAStripThroughTheDialog)
{
    FormDialog plain;
    ASSERT_TRUE(plain.createHidden());
    const Geometry before = geometryOf(plain);
    for (int id : {kName, kPort, kGroup, kCheck, kNote, IDOK}) EXPECT_EQ(textOverflow(plain.control(id)), 0) << id;
    EXPECT_GT(textOverflow(plain.control(kHidden)), 0);
    plain.destroyWindow();

    const QString longName = QStringLiteral("Record server address");
    const int nameStrip = 10 + widthOf(longName) + kGap - 74;  // the edit then starts kGap after the text
    // What a strip at x = 70 (the labels' right edge) does to the others.
    const std::map<int, Change> strip = {{kNameEdit, {nameStrip, 0}}, {kPortEdit, {nameStrip, 0}},  // the column
                                         {kGroup, {0, nameStrip}},
                                         {kCheck, {0, nameStrip}},  // across it
                                         {kHidden, {nameStrip, 0}},
                                         {IDOK, {nameStrip, 0}}};
    const auto with = [&strip](std::map<int, Change> own) {
        own.insert(strip.begin(), strip.end());
        return own;
    };
    struct Case {
        const char* what;
        std::map<int, QString> texts;
        std::map<int, Change> changes;  // the others stay
        int dialogGrowth;
    };
    const QString note = QStringLiteral("Room to the right");
    const Case cases[] = {
        {"texts that fit", {{kName, QStringLiteral("Name")}, {kPort, QStringLiteral("Port")}}, {}, 0},
        {"into the free room", {{kNote, note}}, {{kNote, {0, widthOf(note) - 60}}}, 0},
        {"a strip at the label's edge", {{kName, longName}}, with({{kName, {0, nameStrip}}}), nameStrip},
        {"the label below fits in the room its column got",
         {{kName, longName}, {kPort, QStringLiteral("Record server port")}},
         with({{kName, {0, nameStrip}}, {kPort, {0, widthOf(QStringLiteral("Record server port")) - 60}}}),
         nameStrip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormDialog d;
        d.texts = c.texts;
        ASSERT_TRUE(d.createHidden());
        const Geometry after = geometryOf(d);
        for (const auto& [id, rect] : before.controls) {
            const auto it = c.changes.find(id);
            const Change change = it == c.changes.end() ? Change{} : it->second;
            const QRect expected = rect.adjusted(change.dx, 0, change.dx + change.dw, 0);
            EXPECT_EQ(after.controls.at(id), expected) << id << ": " << after.controls.at(id).x() << "+"
                                                       << after.controls.at(id).width() << " for " << expected.x()
                                                       << "+" << expected.width();
            if (id != kHidden) {
                EXPECT_EQ(textOverflow(d.control(id)), 0) << id;
            }
        }
        EXPECT_EQ(after.dialog, before.dialog + QSize(c.dialogGrowth, 0));
    }
}

// A group box's title widens the box, into the room right of it (up to the
// dialog's edge), then by a strip at its edge; the controls inside stay.
TEST(TextFit, AGroupBoxWidensForItsTitle)
{
    FormDialog d;
    const QString title = QStringLiteral("Options of the connection, of the stream and of the recording");
    d.texts = {{kGroup, title}};
    ASSERT_TRUE(d.createHidden());
    EXPECT_EQ(textOverflow(d.control(kGroup)), 0);
    const QRect group = d.control(kGroup)->geometry();
    EXPECT_GT(group.width(), 300);
    EXPECT_EQ(d.control(kCheck)->geometry(), QRect(14, 94, 100, 20));
    const int strip = group.width() - 200 - (300 - kEdgeGap - 206);
    EXPECT_GT(strip, 0);
    EXPECT_EQ(d.control(IDOK)->x(), 210 + strip) << "the column right of the box's edge moved";
    EXPECT_EQ(d.widget()->width(), 300 + strip);
}

// A page inside a dialog widens the dialog by a strip at the page's edge.
TEST(TextFit, APageWidensTheDialogHoldingIt)
{
    FormDialog host;
    ASSERT_TRUE(host.createHidden());
    FormDialog page;
    const QString longName = QStringLiteral("Record server address");
    page.texts = {{kName, longName}};
    ASSERT_TRUE(page.createChild(host.handle()));
    const int strip = page.widget()->width() - 300;
    EXPECT_GT(strip, 0);
    EXPECT_EQ(host.widget()->width(), 300 + strip);
    // None of the host's controls reaches the page's right edge (300): they
    // stay where they are.
    for (const auto& [id, rect] : std::map<int, QRect>{{kNameEdit, {74, 8, 200, 24}},
                                                       {kGroup, {6, 70, 200, 60}},
                                                       {IDOK, {210, 170, 80, 28}}})
        EXPECT_EQ(host.control(id)->geometry(), rect) << id;

    // A page inside a dialog that is itself a child window (a frame's view)
    // leaves that window to whoever lays it out.
    FormDialog view;
    ASSERT_TRUE(view.createChild(host.handle()));
    const QSize viewSize = view.widget()->size();
    FormDialog inner;
    inner.texts = {{kName, longName}};
    ASSERT_TRUE(inner.createChild(view.handle()));
    EXPECT_EQ(inner.widget()->width(), 300 + strip);
    EXPECT_EQ(view.widget()->size(), viewSize);
    EXPECT_EQ(view.control(IDOK)->geometry(), QRect(210, 170, 80, 28));
}

// A caption wider than the dialog widens it, as far as the screen allows.
TEST(TextFit, TheCaptionWidensATopLevelDialog)
{
    FormDialog d;
    ASSERT_TRUE(d.createHidden());
    const QString caption = QStringLiteral("A caption far too long for a dialog three hundred pixels wide");
    d.setWindowText(caption);
    fitDialogTexts(d.handle());
    QFont bold = QApplication::font();
    bold.setBold(true);
    EXPECT_EQ(d.widget()->width(), QFontMetrics(bold).horizontalAdvance(caption) + kCaptionChrome);
    EXPECT_EQ(d.control(IDOK)->geometry(), QRect(210, 170, 80, 28));
    d.setWindowText(caption.repeated(40));
    fitDialogTexts(d.handle());
    EXPECT_EQ(d.widget()->width(), workArea().width() - 2 * getSystemMetrics(SM_CXFRAME));  // its frame beside it
}

}  // namespace
