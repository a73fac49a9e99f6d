/*
 * Tests a text field in its two modes. With flag 1 the object keeps text, caret, selection and
 * scroll position itself, and the tests read those members directly; without it a standard edit
 * window holds the text and the object paints the background and the frame. Input arrives as
 * simulated keys, clicks and characters, after which members, the clipboard or pixels are
 * compared. The application is started before a window is created, and a click comes before typed
 * keys so that the field has the focus.
 */
#include "panekit/LXEdit.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include "panekit/LXApp.h"
#include "ui/Caret.h"
#include "ui/Clipboard.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"
#include "ui/testing/Input.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/Pixels.h"
#include "ui/testing/PumpUntil.h"

namespace {

using ui::testing::Input;
using ui::testing::MessageLog;
using ui::testing::Pixels;

class LXEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app_.InitInstance(nullptr, nullptr, nullptr, 1);
        ASSERT_TRUE(parent_.create("EditParent", "", ui::WS_POPUP | ui::WS_VISIBLE, ui::Rect{0, 0, 300, 100},
                                   ui::WindowHandle::None));
        // Set before Create(), so that the window starts in the mode where the object edits the
        // text itself; the skin fixture leaves the flag out and gets a standard edit.
        edit_.SetFlag(1);
        ASSERT_EQ(edit_.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(10, 10, 120, 24), parent_.handle()), 1);
        h_ = edit_.GetHwnd();
    }
    void TearDown() override { app_.ExitInstance(); }

    std::u16string text() const { return std::u16string(static_cast<const char16_t*>(edit_.m_strText)); }
    std::u16string selected() const { return std::u16string(static_cast<const char16_t*>(edit_.m_strSel)); }

    LXApp app_;
    MessageLog parent_;
    LXEdit edit_;
    ui::WindowHandle h_ = ui::WindowHandle::None;
};

// The selection keeps its anchor at 2 while the caret moves: Shift+End selects 2 to 6, and
// Shift+Left brings the end back to 5. Typing then removes "cde" and leaves "ab", "X" and "f",
// with the caret behind the X at 3.
TEST_F(LXEditTest, ShiftEndThenShiftLeftShrinksTheSelection)
{
    edit_.SetText(u"abcdef");
    Input::click(h_, {2, 10});  // the caret to 0
    Input::key(h_, Qt::Key_Right);
    Input::key(h_, Qt::Key_Right);
    Input::key(h_, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(selected(), u"cdef");
    EXPECT_EQ(edit_.m_nCaret, 6);
    Input::key(h_, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(selected(), u"cde");
    EXPECT_EQ(edit_.m_nSelStart, 2);
    EXPECT_EQ(edit_.m_nSelEnd, 5);
    Input::type(h_, QStringLiteral("X"));  // typing replaces the selection
    EXPECT_EQ(text(), u"abXf");
    EXPECT_EQ(edit_.m_nCaret, 3);
    EXPECT_EQ(selected(), u"");
}

TEST_F(LXEditTest, KeysAndCharactersAsTheFieldEdits)
{
    struct Case {
        const char16_t* start;
        int caret;
        bool readOnly;
        Qt::Key key;
        const char16_t* after;
        int caretAfter;
    };
    const Case cases[] = {
        {u"abc", 0, false, Qt::Key_Backspace, u"abc", 0},  // at the start: nothing
        {u"abc", 2, false, Qt::Key_Backspace, u"ac", 1},
        {u"abc", 1, false, Qt::Key_Delete, u"ac", 1},
        {u"abc", 3, false, Qt::Key_Delete, u"abc", 3},
        {u"abc", 1, true, Qt::Key_Delete, u"abc", 1},  // read-only
        {u"abc", 1, true, Qt::Key_Z, u"abc", 1},
        {u"abc", 1, false, Qt::Key_Z, u"azbc", 2},
        {u"abc", 1, false, Qt::Key_Home, u"abc", 0},
        {u"abc", 1, false, Qt::Key_End, u"abc", 3},
    };
    Input::click(h_, {2, 10});
    for (const Case& c : cases) {
        edit_.SetReadOnly(c.readOnly ? 1 : 0);
        edit_.SetText(c.start);
        // Set after SetText(), so that the case's own position stands whatever the new text did to
        // the caret.
        edit_.m_nCaret = c.caret;
        Input::key(h_, c.key);
        EXPECT_EQ(text(), c.after) << static_cast<int>(c.key);
        EXPECT_EQ(edit_.m_nCaret, c.caretAfter) << static_cast<int>(c.key);
    }
}

TEST_F(LXEditTest, CjkTextMovesTheCaretOneCharacterAKey)
{
    Input::click(h_, {2, 10});
    Input::type(h_, QStringLiteral("中文字"));
    EXPECT_EQ(text(), u"中文字");
    EXPECT_EQ(edit_.m_nCaret, 3);
    Input::key(h_, Qt::Key_Left);
    EXPECT_EQ(edit_.m_nCaret, 2);
    Input::key(h_, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(selected(), u"文");
    const ui::CaretState caret = ui::caretState();
    EXPECT_EQ(caret.window, h_);
    EXPECT_GT(caret.rect.left, 2);
}

TEST_F(LXEditTest, DoubleClickSelectsAllThenTypingReplacesIt)
{
    edit_.SetText(u"a rather long text that is wider than the field");
    Input::click(h_, {2, 10});
    Input::key(h_, Qt::Key_End);
    EXPECT_GT(edit_.m_nFirst, 0);  // scrolled
    Input::dblClick(h_, {20, 10});
    EXPECT_EQ(selected(), text());
    Input::type(h_, QStringLiteral("q"));
    EXPECT_EQ(text(), u"q");
    // The scroll position has to come back to 0, or the single character left would stand outside
    // the view.
    EXPECT_EQ(edit_.m_nFirst, 0);
    // A right-button release does nothing.
    Input::click(h_, {5, 10}, Qt::RightButton);
    EXPECT_EQ(text(), u"q");
}

TEST_F(LXEditTest, PasteScrollsSoTheEndStaysVisibleAndCutCopies)
{
    Input::click(h_, {2, 10});
    std::u16string longText(5000, u'w');
    longText += u"END";
    ui::setClipboardText(longText);
    edit_.SendMessageW(ui::WM_CHAR, 22, 0);  // Ctrl+V
    EXPECT_EQ(edit_.m_strText.Length(), 5003);
    EXPECT_EQ(edit_.m_nCaret, 5003);
    // m_nFirst is the first character shown. Only the tail of the 5003 fits the field, so it must
    // be far along.
    EXPECT_GT(edit_.m_nFirst, 4000);
    LXRect client;
    edit_.GetClientRect(client);
    const Pixels p = Pixels::ofClient(h_);
    // Black pixels near the right edge mean that the text's end is really in view. The 2 pixels
    // left out at the edges keep the frame out of the count.
    EXPECT_GT(p.count(ui::Rect{client.right - 40, 2, client.right - 2, client.bottom - 2}, 0x000000), 0);

    // Select the end with the keyboard, cut it, paste it at the start.
    Input::key(h_, Qt::Key_Left, Qt::ShiftModifier);
    Input::key(h_, Qt::Key_Left, Qt::ShiftModifier);
    Input::key(h_, Qt::Key_Left, Qt::ShiftModifier);
    // The three steps left selected 5000 to 5003, so the cut takes exactly "END" and leaves the
    // 5000 letters.
    edit_.SendMessageW(ui::WM_CHAR, 24, 0);  // Ctrl+X
    EXPECT_EQ(ui::getClipboardText(), std::u16string(u"END"));
    EXPECT_EQ(edit_.m_strText.Length(), 5000);
    Input::key(h_, Qt::Key_Home);
    edit_.SendMessageW(ui::WM_CHAR, 22, 0);
    EXPECT_EQ(text().substr(0, 4), u"ENDw");
}

TEST_F(LXEditTest, MouseDragSelectsAndTheFramePaints)
{
    edit_.SetText(u"abcdef");
    Input::press(h_, {2, 10});
    Input::move(h_, {60, 10});
    Input::release(h_, {60, 10});
    EXPECT_GT(edit_.m_strSel.Length(), 2);
    EXPECT_EQ(edit_.m_nSelStart, 0);
    edit_.updateWindow();
    const Pixels p = Pixels::ofClient(h_);
    EXPECT_EQ(p.at(0, 12), 0xEB8318u);  // focused: the accent frame
    // The field still has the focus here; read-only alone takes the accent away.
    edit_.SetReadOnly(1);
    edit_.updateWindow();
    const Pixels r = Pixels::ofClient(h_);
    EXPECT_EQ(r.at(0, 12), 0xC8C8C8u);
    EXPECT_EQ(r.at(100, 20), 0xF0F0F0u);
}

TEST_F(LXEditTest, OwnerShorteningTheTextKeepsPositionsInside)
{
    edit_.SetText(u"abcdef");
    edit_.m_nCaret = 6;
    edit_.m_nFirst = 4;
    edit_.m_strText = u"ab";
    // The caret at 6 and the scroll position at 4 now lie past the two characters left. They have
    // to be pulled back before the insertion, which then goes in at 2 and moves the caret to 3.
    edit_.SendMessageW(ui::WM_CHAR, u'c', 0);
    EXPECT_EQ(text(), u"abc");
    EXPECT_EQ(edit_.m_nCaret, 3);
}

// Skin mode: a standard edit does the editing, the object paints the
// background and the frame.
class LXSkinEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app_.InitInstance(nullptr, nullptr, nullptr, 1);
        ASSERT_TRUE(parent_.create("SkinEditParent", "", ui::WS_POPUP | ui::WS_VISIBLE, ui::Rect{0, 0, 300, 100},
                                   ui::WindowHandle::None));
        edit_ = std::make_unique<LXEdit>();
        ASSERT_EQ(edit_->Create(0, nullptr, u"ab", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(10, 10, 120, 24),
                                parent_.handle()),
                  1);
        h_ = edit_->GetHwnd();
    }
    void TearDown() override
    {
        // The edit goes first, so that its window is destroyed while the application still runs.
        edit_.reset();
        app_.ExitInstance();
    }

    // The cast gives null for a widget of another type, so the result can be used only while h_ is
    // the standard edit's window.
    QLineEdit* lineEdit() const { return qobject_cast<QLineEdit*>(ui::WindowRegistry::instance().widget(h_)); }
    // Repaints before sampling, so the pixels show the state of this moment and not an earlier
    // paint.
    Pixels shot() const
    {
        edit_->updateWindow();
        return Pixels::ofClient(h_);
    }

    LXApp app_;
    MessageLog parent_;
    std::unique_ptr<LXEdit> edit_;
    ui::WindowHandle h_ = ui::WindowHandle::None;
};

TEST_F(LXSkinEditTest, TheStandardEditEditsInsideThePaintedFrame)
{
    EXPECT_EQ(ui::WindowRegistry::instance().className(h_), QStringLiteral("Edit"));
    EXPECT_EQ(ui::WindowRegistry::instance().ctrlId(h_), 0);
    EXPECT_EQ(edit_->getClientRect(), (ui::Rect{0, 0, 120, 24}));
    Pixels p = shot();
    EXPECT_EQ(p.at(0, 12), 0xC8C8C8u);
    EXPECT_EQ(p.at(119, 0), 0xC8C8C8u);
    EXPECT_EQ(p.at(110, 12), 0xFFFFFFu);

    Input::click(h_, {60, 12});
    Input::key(h_, Qt::Key_End);
    Input::type(h_, QStringLiteral("cd"));
    EXPECT_EQ(lineEdit()->text(), QStringLiteral("abcd"));
    EXPECT_EQ(edit_->m_strText.Length(), 0);  // the standard edit keeps the text
    p = shot();
    EXPECT_EQ(p.at(0, 12), 0xEB8318u);  // focused
    EXPECT_EQ(p.at(110, 12), 0xFFFFFFu);
}

TEST_F(LXSkinEditTest, HoverLightsTheFrameUntilTheMouseLeaves)
{
    LXEdit focused;  // holds the focus, so only the hover lights the frame
    ASSERT_EQ(focused.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(10, 50, 120, 24), parent_.handle()), 1);
    Input::click(focused.GetHwnd(), {60, 12});
    // The click took the focus to the other edit, so this frame starts out grey.
    EXPECT_EQ(shot().at(0, 12), 0xC8C8C8u);
    Input::move(h_, {60, 12});
    EXPECT_EQ(shot().at(0, 12), 0xEB8318u);
    // The simulated move leaves no real pointer to go away, so the leave message is sent by hand.
    edit_->SendMessageW(ui::WM_MOUSELEAVE);
    EXPECT_EQ(shot().at(0, 12), 0xC8C8C8u);
}

TEST_F(LXSkinEditTest, ReadOnlyReachesTheWindowAndTheLook)
{
    EXPECT_EQ(edit_->SetReadOnly(1), 0);
    EXPECT_TRUE(ui::WindowRegistry::instance().style(h_) & ui::ES_READONLY);
    // The style bit changes at once, but the line edit follows only when the posted message is
    // handled. Without the wait the "x" below could still get in.
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return lineEdit()->isReadOnly(); }));  // EM_SETREADONLY was posted
    Input::click(h_, {60, 12});
    Input::type(h_, QStringLiteral("x"));
    EXPECT_EQ(lineEdit()->text(), QStringLiteral("ab"));
    const Pixels p = shot();
    EXPECT_EQ(p.at(0, 12), 0xC8C8C8u);  // no accent while read-only, focused or not
    EXPECT_EQ(p.at(110, 12), 0xF0F0F0u);

    EXPECT_EQ(edit_->SetReadOnly(0), 1);
    EXPECT_FALSE(ui::WindowRegistry::instance().style(h_) & ui::ES_READONLY);
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !lineEdit()->isReadOnly(); }));
}

TEST_F(LXSkinEditTest, AWindowOfCreateGoesWithTheObject)
{
    edit_.reset();
    EXPECT_FALSE(ui::isWindow(h_));
    LXEdit late;
    // h_ still has its old value after the reset but names no window any more, so subclassing it
    // must fail.
    EXPECT_EQ(late.SubClassWindow(h_), 0);
    // A child window without a parent is refused.
    EXPECT_EQ(late.Create(0, nullptr, u"", ui::WS_CHILD, LXRect(0, 0, 50, 20), ui::WindowHandle::None), 0);
}

}  // namespace
