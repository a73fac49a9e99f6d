/*
 * Tests accelerators from the text of a key to the command it sends. The first test parses key
 * names alone; the second presses keys on a window that offers them to a table loaded from
 * resource 128; the third lets a FrameWnd do the same for the keys of its child. The last two read
 * recorded messages to tell a key turned into WM_COMMAND from one that went through as a key
 * press.
 */
#include "ui/AccelTable.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "ui/Codes.h"
#include "ui/FrameWnd.h"
#include "ui/Resources.h"
#include "ui/testing/MessageLog.h"

void registerUiTestResources();

using namespace ui;

namespace {

TEST(AccelTable, ParsesKeyNames)
{
    struct Case {
        const char* keys;
        std::uint8_t fVirt;
        int vk;  // 0: refused
    };
    // The refused names show the rules: modifiers come first, none appears twice, a key must
    // follow them and case matters. "Ctrl+Num +" has a plus sign in the key's own name, so cutting
    // the text at each plus would not do. "Num 7" and "Ctrl+7" differ in key code: VK_NUMPAD0 + 7
    // against the character '7'.
    const Case cases[] = {
        {"Ctrl+O", FVIRTKEY | FCONTROL, 'O'},
        {"F2", FVIRTKEY, VK_F1 + 1},
        {"Alt+X", FVIRTKEY | FALT, 'X'},
        {"Ctrl+Shift+Delete", FVIRTKEY | FCONTROL | FSHIFT, VK_DELETE},
        {"Shift+Ctrl+Delete", FVIRTKEY | FCONTROL | FSHIFT, VK_DELETE},
        {"Alt+F4", FVIRTKEY | FALT, VK_F1 + 3},
        {"Home", FVIRTKEY, VK_HOME},
        {"Page Up", FVIRTKEY, VK_PRIOR},
        {"Num 7", FVIRTKEY, VK_NUMPAD0 + 7},
        {"Num 5", FVIRTKEY, VK_NUMPAD0 + 5},
        {"Ctrl+Num +", FVIRTKEY | FCONTROL, VK_ADD},
        {"Enter", FVIRTKEY, VK_RETURN},
        {"Esc", FVIRTKEY, VK_ESCAPE},
        {"Ctrl+7", FVIRTKEY | FCONTROL, '7'},
        {"Ctrl+", 0, 0},
        {"Ctrl", 0, 0},
        {"Ctrl+Ctrl+O", 0, 0},
        {"O+Ctrl", 0, 0},
        {"ctrl+o", 0, 0},
        {"Ctrl+Alt", 0, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        const std::optional<Accel> a = AccelTable::parse(QString::fromUtf8(c.keys), 42);
        if (c.vk == 0) {
            EXPECT_FALSE(a.has_value()) << c.keys;
            continue;
        }
        ASSERT_TRUE(a.has_value()) << c.keys;
        EXPECT_EQ(a->fVirt, c.fVirt) << c.keys;
        EXPECT_EQ(a->key, c.vk) << c.keys;
        EXPECT_EQ(a->cmd, 42) << c.keys;
    }
}

// A frame that offers its keys to its accelerator table, as frames do
// before dispatching.
class Frame : public ui::testing::MessageLog {
public:
    // A result of true means the message was used up and is not dispatched. The table sends its
    // command to this same window, so the command lands in `entries` too.
    bool preTranslateMessage(Msg& msg) override { return accel.translate(handle(), msg); }
    AccelTable accel;
};

TEST(AccelTable, TurnsTheFramesKeysIntoCommands)
{
    registerUiTestResources();
    EXPECT_FALSE(AccelTable::load(999).has_value());
    std::optional<AccelTable> table = AccelTable::load(128);
    ASSERT_TRUE(table.has_value());
    // The four entries are the first four cases below; Ctrl+O and F2 share command 32771.
    EXPECT_EQ(table->entries().size(), 4u);
    Frame frame;
    frame.accel = *table;
    ASSERT_TRUE(frame.create("AccelFrame", "", WS_VISIBLE, Rect{0, 0, 200, 100}, WindowHandle::None));
    struct Case {
        Qt::Key key;
        int vk;
        Qt::KeyboardModifiers mods;
        int command;  // 0: the key reaches the window
    };
    const Case cases[] = {
        {Qt::Key_O, 'O', Qt::ControlModifier, 32771},
        {Qt::Key_F2, VK_F1 + 1, Qt::NoModifier, 32771},
        {Qt::Key_X, 'X', Qt::AltModifier, 57665},
        {Qt::Key_Delete, VK_DELETE, Qt::ControlModifier | Qt::ShiftModifier, 32772},
        {Qt::Key_O, 'O', Qt::NoModifier, 0},
        {Qt::Key_O, 'O', Qt::ControlModifier | Qt::ShiftModifier, 0},  // modifiers must match exactly
        {Qt::Key_X, 'X', Qt::ControlModifier, 0},
        {Qt::Key_F2, VK_F1 + 1, Qt::ShiftModifier, 0},
        {Qt::Key_Delete, VK_DELETE, Qt::ShiftModifier, 0},
    };
    for (const Case& c : cases) {
        // Drops what the previous case left, including the messages of its key release, so that
        // the counts below belong to this key alone.
        frame.entries.clear();
        QTest::keyPress(frame.widget(), c.key, c.mods);
        const auto commands = frame.only(WM_COMMAND);
        bool keyDown = false;  // the key itself, not the modifiers pressed before it
        // Keys pressed with Alt arrive as WM_SYSKEYDOWN, so both messages are searched for the
        // key's code.
        for (MsgId m : {WM_KEYDOWN, WM_SYSKEYDOWN})
            for (const auto& e : frame.only(m)) keyDown = keyDown || e.w == static_cast<WParam>(c.vk);
        if (c.command == 0) {
            EXPECT_TRUE(commands.empty()) << c.key;
            EXPECT_TRUE(keyDown) << c.key;
        } else {
            ASSERT_EQ(commands.size(), 1u) << c.key;
            EXPECT_EQ(loWord(commands[0].w), c.command) << c.key;
            EXPECT_EQ(hiWord(commands[0].w), 1) << c.key;  // from an accelerator
            EXPECT_FALSE(keyDown) << c.key;                // the key was used up
        }
        QTest::keyRelease(frame.widget(), c.key, c.mods);
    }
}

// A frame window keeps its table and offers the keys of its children to it.
TEST(AccelTable, AFrameTranslatesTheKeysOfItsChildrenWithItsTable)
{
    registerUiTestResources();
    // Records the commands and still passes them on, so the frame behaves as it would without the
    // log.
    class LoggingFrame : public FrameWnd {
    public:
        LResult windowProc(MsgId m, WParam w, LParam l) override
        {
            if (m == WM_COMMAND) commands.push_back(w);
            return FrameWnd::windowProc(m, w, l);
        }
        std::vector<WParam> commands;
    } frame;
    ASSERT_TRUE(frame.createFrame("frame", WS_POPUP | WS_VISIBLE, Rect{0, 0, 300, 200}));
    ui::testing::MessageLog child;
    ASSERT_TRUE(child.create("AccelChild", "", WS_CHILD | WS_VISIBLE, Rect{10, 10, 100, 100}, frame.handle()));
    EXPECT_EQ(frame.getDefaultAccelerator(), nullptr);
    // A failed load leaves the frame without a table rather than with an empty one.
    EXPECT_FALSE(frame.loadAccelTable(999));
    EXPECT_EQ(frame.getDefaultAccelerator(), nullptr);
    ASSERT_TRUE(frame.loadAccelTable(128));
    ASSERT_NE(frame.getDefaultAccelerator(), nullptr);
    EXPECT_EQ(frame.getDefaultAccelerator()->entries().size(), 4u);
    child.widget()->setFocus();
    QTest::keyClick(child.widget(), Qt::Key_F2);
    ASSERT_EQ(frame.commands.size(), 1u);
    // The low word is the command and the high word 1 marks an accelerator: 65536 + 32771 = 98307.
    EXPECT_EQ(frame.commands[0], makeWParam(32771, 1));
    EXPECT_TRUE(child.only(WM_KEYDOWN).empty());  // used up by the table
    // F3 is not in the table. That it reaches the child proves that F2 was missing there because
    // the table took it, not because keys never arrive.
    QTest::keyClick(child.widget(), Qt::Key_F3);
    EXPECT_EQ(frame.commands.size(), 1u);
    EXPECT_FALSE(child.only(WM_KEYDOWN).empty());
}

}  // namespace
