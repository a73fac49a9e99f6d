// SIGTERM as a service manager sends it: what waits for a person ends first,
// innermost first, then the program's own end runs once. Its own test
// program: once a process is being ended, every later box or file dialog
// answers at once.

#include "ui/Terminate.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <csignal>
#include <string>
#include <vector>

#include "ui/Codes.h"
#include "ui/Dialog.h"
#include "ui/FileDialogs.h"
#include "ui/MessageBox.h"
#include "ui/Wnd.h"

void registerUiTestDialogs();

using namespace ui;

namespace {

TEST(Terminate, SigtermAnswersTheBoxEndsTheDialogAboveTheMainWindowThenEndsTheProgram)
{
    registerUiTestDialogs();
    EXPECT_FALSE(someoneCanAnswer()) << "offscreen and no hook: nobody answers a box";
    setMessageBoxHook([](const MessageBoxRequest&) { return IDOK; });
    EXPECT_TRUE(someoneCanAnswer()) << "a hook answers";
    setMessageBoxHook({});

    Dialog mainDialog(900);
    Dialog inner(901);
    std::vector<std::string> steps;
    int ends = 0;
    onTerminateSignal([&] {
        ++ends;
        steps.push_back("end");
        EXPECT_EQ(messageBox(mainDialog.handle(), QStringLiteral("Save?"), MB_YESNO), IDNO)
            << "boxes of the exit steps answer at once";
        mainDialog.endDialog(IDOK);
    });
    Dialog::setOpenHook([&](Dialog& d) {
        if (&d == &mainDialog) {
            setMainWnd(d.handle());
            steps.push_back("inner " + std::to_string(inner.doModal()));
        } else {
            // Over the box a folder chooser, and while that waits the signal.
            QTimer::singleShot(0, [&] {
                QTimer::singleShot(0, [] { ::raise(SIGTERM); });
                steps.push_back(FileDialogs::chooseFolder(d.handle()) ? "folder chosen" : "folder cancelled");
            });
            steps.push_back("box " + std::to_string(messageBox(d.handle(), QStringLiteral("Leave?"), MB_OKCANCEL)));
            // A second signal while the program ends changes nothing.
            ::raise(SIGTERM);
        }
    });

    EXPECT_EQ(mainDialog.doModal(), IDOK);
    Dialog::setOpenHook(nullptr);
    EXPECT_EQ(steps, (std::vector<std::string>{"folder cancelled", "box " + std::to_string(IDCANCEL),
                                               "inner " + std::to_string(IDCANCEL), "end"}));
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(terminating());
    EXPECT_FALSE(someoneCanAnswer());
    EXPECT_EQ(messageBox(WindowHandle::None, QStringLiteral("Done"), MB_OK), IDOK);
    EXPECT_FALSE(FileDialogs::openFile(WindowHandle::None, "(*.cfg)|*.cfg||").has_value());
}

}  // namespace
