// main() of the window layer's GUI tests: one QApplication for all tests,
// on the offscreen platform unless the environment names another, with a
// CJK-capable default font. The offscreen screen is a desktop's 1920 x
// 1080 (Qt's own is 800 x 800): the suite's larger dialogs fit on it, as
// windows are kept in the work area.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <gtest/gtest.h>

namespace {

QByteArray Platform()
{
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty()) platform = "offscreen";
    if (platform != "offscreen") return platform;
    const QString config = QDir::temp().filePath(QStringLiteral("offscreen-screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return platform;
    file.write(R"({"screens":[{"name":"Offscreen","x":0,"y":0,"width":1920,"height":1080,)"
               R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    return platform + ":configfile=" + QFile::encodeName(config);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", Platform());
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 9));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
