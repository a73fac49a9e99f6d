// Under Xvfb with openbox: a program calls popupSearch; devsim's camera
// answers the search on loopback; xdotool presses Search, selects the row
// and presses Add as an operator would; the program prints the record it
// was sent. A screen shot of the dialog is kept as an artefact.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <fstream>

#include "ui/testing/Pixels.h"

namespace {

// This bounds one wait, not the whole test; several waits follow each other and their times can
// add up.
constexpr int kWait_ms = 30000;

// Template points of the dialog (client coordinates).
const QStringList kSearchButton{"55", "442"};
const QStringList kAddButton{"155", "442"};
const QStringList kListArea{"375", "300"};

// Only standard output is returned. A program that fails, cannot start or finds nothing gives an
// empty string, which the callers treat as no answer yet or report through their own assertions.
QString RunOutput(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(kWait_ms);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Reads lines of a process until one matches, or the time runs out.
QRegularExpressionMatch WaitForLine(QProcess& p, QByteArray& seen, const QRegularExpression& re, int timeout_ms)
{
    // The caller owns the buffer and it only grows, so a line that arrived together with an
    // earlier one is still found by the next call.
    QElapsedTimer t;
    t.start();
    for (;;) {
        for (const QByteArray& line : seen.split('\n')) {
            const QRegularExpressionMatch m = re.match(QString::fromUtf8(line));
            if (m.hasMatch())
                return m;
        }
        // The buffer is scanned before this check, so text read in the last round still counts
        // even when the process has ended or the time has run out.
        if (t.elapsed() > timeout_ms || p.state() == QProcess::NotRunning)
            return {};
        // Short waits let the loop look again at the clock and the process state when no output
        // comes.
        p.waitForReadyRead(100);
        seen += p.readAllStandardOutput();
    }
}

TEST(SearchHostE2e, APressedAddHandsTheFoundCameraToTheProgram)
{
    // xdotool finds and drives real X windows, which the offscreen platform does not create.
    ASSERT_NE(QGuiApplication::platformName(), "offscreen");
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());

    QProcess devsim;
    devsim.start(QStringLiteral(DEVSIM_PROGRAM), {"--camera", "0", "--search", "0"});
    QByteArray devsimOut;
    const auto ready = WaitForLine(devsim, devsimOut, QRegularExpression("^ready$"), kWait_ms);
    ASSERT_TRUE(ready.hasMatch()) << devsimOut.toStdString();
    // Both port lines must come before "ready", because the simulator's output is not read again
    // after that line matched.
    const auto camera = QRegularExpression("camera 127\\.0\\.0\\.1:(\\d+)").match(QString::fromUtf8(devsimOut));
    const auto search = QRegularExpression("search 0\\.0\\.0\\.0:(\\d+)").match(QString::fromUtf8(devsimOut));
    ASSERT_TRUE(camera.hasMatch() && search.hasMatch()) << devsimOut.toStdString();
    const int cameraPort = camera.captured(1).toInt();

    QDir().mkpath(home.path() + "/Data");
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before the host starts.
    std::ofstream(QString(home.path() + "/Data/config.ini").toStdString())
        << "[Discovery]\nport=" << search.captured(1).toStdString() << "\ninterfaces=127.0.0.1\n";

    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TARVO_HOME", home.path());
    // A language set in the tester's own environment must not reach the host.
    env.remove("TARVO_LANG");
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(SCOUTLIB_SEARCH_HOST), {});
    ASSERT_TRUE(host.waitForStarted(kWait_ms));

    QString dialog;
    QElapsedTimer t;
    t.start();
    while (dialog.isEmpty() && t.elapsed() < kWait_ms) {
        // xdotool prints one window id per line; the first one is used for all later clicks.
        dialog = RunOutput("xdotool", {"search", "--onlyvisible", "--name", "^Search$"}).section('\n', 0, 0);
        if (dialog.isEmpty())
            QThread::msleep(100);
    }
    ASSERT_FALSE(dialog.isEmpty()) << "no search dialog";

    // The points are relative to the dialog, so it does not matter where the window manager placed
    // it.
    auto click = [&](const QStringList& at) {
        EXPECT_EQ(QProcess::execute("xdotool", QStringList{"mousemove", "--window", dialog} + at + QStringList{"click", "1"}), 0);
    };
    click(kSearchButton);
    // Until the camera's row is listed, selecting and adding sends nothing.
    QByteArray hostOut;
    QRegularExpressionMatch record;
    t.restart();
    // The row appears at an unknown moment, so the whole select and add sequence is repeated, with
    // up to a second for a record each time. A record printed late stays in hostOut and is found
    // in the next round.
    while (!record.hasMatch() && t.elapsed() < kWait_ms) {
        click(kListArea);
        EXPECT_EQ(QProcess::execute("xdotool", {"key", "ctrl+a"}), 0);  // to the list the click focused
        click(kAddButton);
        record = WaitForLine(host, hostOut, QRegularExpression("^(\\{.*\\})$"), 1000);
    }
    ASSERT_TRUE(record.hasMatch()) << hostOut.toStdString();

    const QJsonObject json = QJsonDocument::fromJson(record.captured(1).toUtf8()).object();
    // The expected name ends in the two bytes of the port as padded capital hex digits. Port 40000
    // is 0x9C40, so the high byte gives 9C, the low byte 40, and the name is Camera1_00-9C-40.
    const QString mac = QStringLiteral("%1-%2").arg(cameraPort >> 8, 2, 16, QChar('0')).arg(cameraPort & 0xFF, 2, 16, QChar('0')).toUpper();
    EXPECT_EQ(json.value("type").toInt(-1), 3);
    // The default of -1 makes a missing key fail; with the usual default of 0 it would pass as a
    // correct value here.
    EXPECT_EQ(json.value("channel").toInt(-1), 0);
    EXPECT_EQ(json.value("https").toInt(-1), 0);
    EXPECT_EQ(json.value("web_port").toInt(), cameraPort);
    EXPECT_EQ(json.value("rtsp_port").toInt(), cameraPort);
    EXPECT_EQ(json.value("address").toString(), "127.0.0.1");
    EXPECT_EQ(json.value("name").toString(), "Camera1_00-" + mac);
    // The seven keys checked above must be the whole record, so an added field fails too.
    EXPECT_EQ(json.size(), 7);

    // The dialog as the operator sees it, its texts in Chinese.
    const QString geometry = RunOutput("xdotool", {"getwindowgeometry", "--shell", dialog});
    const auto x = QRegularExpression("X=(\\d+)").match(geometry), y = QRegularExpression("Y=(\\d+)").match(geometry);
    ASSERT_TRUE(x.hasMatch() && y.hasMatch()) << geometry.toStdString();
    const ui::testing::Pixels screen(QGuiApplication::primaryScreen()->grabWindow(0).toImage());
    QDir().mkpath(TARVO_ARTIFACT_DIR);
    EXPECT_TRUE(screen.save(TARVO_ARTIFACT_DIR "/scoutlib_search.png"));
    const int left = x.captured(1).toInt(), top = y.captured(1).toInt();
    // The areas are offset by the dialog's place on the screen. This one encloses both button
    // points clicked above.
    EXPECT_GT(screen.colours(ui::Rect{left + 10, top + 428, left + 310, top + 456}), 8) << "button texts";
    EXPECT_GT(screen.colours(ui::Rect{left + 10, top + 36, left + 750, top + 100}), 8) << "header and row";

    // Keys go to the focused window, as the operator's do.
    click(kListArea);
    EXPECT_EQ(QProcess::execute("xdotool", {"key", "Escape"}), 0);
    // The host prints this line after popupSearch returns, so it shows that Escape ended the
    // dialog and not just hid it.
    EXPECT_TRUE(WaitForLine(host, hostOut, QRegularExpression("^closed$"), kWait_ms).hasMatch());
    EXPECT_TRUE(host.waitForFinished(kWait_ms));
    EXPECT_EQ(host.exitCode(), 0);
    devsim.terminate();
    devsim.waitForFinished(kWait_ms);
}

}  // namespace
