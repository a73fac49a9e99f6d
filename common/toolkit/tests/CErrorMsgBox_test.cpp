/*
 * Drives one modeless error box through two messages: showError creates the box when there is
 * none, then writes text and shows it, so the second call must leave the window handle unchanged
 * and only replace the text.
 */
#include "toolkit/CErrorMsgBox.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QWidget>

void registerClientDialogs();

namespace {

// What the application does to show an error (create once, then reuse).
void showError(std::unique_ptr<CErrorMsgBox>& box, const QString& message)
{
    // A box object whose handle is None counts as no box, so it is replaced just like an empty
    // pointer.
    if (!box || box->handle() == ui::WindowHandle::None) {
        box = std::make_unique<CErrorMsgBox>();
        ASSERT_TRUE(box->createModeless());
    }
    box->setDlgItemText(CErrorMsgBox::kMessageEdit, message);
    box->setDlgItemText(ui::IDOK, QStringLiteral("确定"));
    box->showWindow(ui::SW_SHOW);
}

TEST(CErrorMsgBox, ASecondErrorReplacesTheTextInTheSameBox)
{
    registerClientDialogs();
    std::unique_ptr<CErrorMsgBox> box;
    showError(box, "first");
    const ui::WindowHandle h = box->handle();
    EXPECT_TRUE(box->widget()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(box->getDlgItemText(CErrorMsgBox::kMessageEdit), "first");
    showError(box, "second");
    EXPECT_EQ(box->handle(), h);
    EXPECT_EQ(box->getDlgItemText(CErrorMsgBox::kMessageEdit), "second");
    EXPECT_NE(box->getDlgItem(CErrorMsgBox::kStatic), ui::WindowHandle::None);
    box->destroyWindow();
}

}  // namespace
