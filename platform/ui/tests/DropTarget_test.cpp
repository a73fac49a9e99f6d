/*
 * Sends Qt drag-enter and drop events straight to widgets and checks which windows accept them and
 * what they are told. The data is a device id, a list of file urls or a record path; ids and paths
 * carry a token of the sending process and are refused when it does not match. A window takes ids
 * and paths after registering callbacks for them, while file drops are switched on separately and
 * arrive as WM_DROPFILES.
 */
#include "ui/DropTarget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "ui/DeviceDrag.h"
#include "ui/controls/TreeCtrlWnd.h"
#include "ui/controls/TreeViewWidget.h"
#include "ui/testing/MessageLog.h"

using namespace ui;
using ui::testing::MessageLog;

namespace {

// What Qt delivers for a drag over and a drop on the widget; true when accepted.
bool dragAndDrop(QWidget* w, const QMimeData* mime, QPoint at)
{
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so the accepted flag can be read at once. The events
    // only borrow mime, which the caller keeps and frees.
    QApplication::sendEvent(w, &enter);
    // A refused enter ends the drag, so no drop follows.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
    return drop.isAccepted();
}

// A window registered for device drops. The first callback decides whether an id may be dropped
// and turns down 999; the second logs each drop for the test to read.
struct DropTargetTest : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(wnd.create("T", "", WS_VISIBLE | WS_POPUP, Rect{0, 0, 100, 100}, WindowHandle::None));
        DropTarget::registerDevices(
            wnd.handle(), [](std::uint32_t id, Point) { return id != 999; },
            [this](std::uint32_t id, Point p) { dropped.emplace_back(id, p); });
    }
    MessageLog wnd;
    std::vector<std::pair<std::uint32_t, Point>> dropped;
};

TEST_F(DropTargetTest, DeviceDropOfThisProcessGivesTheIdAndPoint)
{
    std::unique_ptr<QMimeData> mime(makeDeviceMime(1230));
    EXPECT_TRUE(dragAndDrop(wnd.widget(), mime.get(), QPoint(10, 20)));
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].first, 1230u);
    EXPECT_EQ(dropped[0].second, (Point{10, 20}));
    std::unique_ptr<QMimeData> refused(makeDeviceMime(999));
    EXPECT_FALSE(dragAndDrop(wnd.widget(), refused.get(), QPoint(10, 20)));
}

TEST_F(DropTargetTest, DeviceDataFromAnotherProcessIsRefused)
{
    std::unique_ptr<QMimeData> own(makeDeviceMime(40));
    QByteArray foreign = own->data(kDeviceMimeType);
    // XOR with a non-zero value changes the byte whatever it held, and the rest of the payload
    // stays valid.
    foreign[5] = static_cast<char>(foreign[5] ^ 0x5A);  // another process's token
    QMimeData mime;
    mime.setData(kDeviceMimeType, foreign);
    EXPECT_FALSE(deviceIdFromMime(&mime).has_value());
    EXPECT_FALSE(dragAndDrop(wnd.widget(), &mime, QPoint(5, 5)));
    EXPECT_TRUE(dropped.empty());
}

TEST_F(DropTargetTest, FileDropsReachOnlyWindowsThatAcceptFiles)
{
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.h264"), QUrl::fromLocalFile("/tmp/b.h264")});
    // The fixture registered this window for devices only, so files are still refused.
    EXPECT_FALSE(dragAndDrop(wnd.widget(), &files, QPoint(1, 1)));
    ASSERT_TRUE(DropTarget::dragAcceptFiles(wnd.handle(), true));
    std::vector<QString> got;
    wnd.handler = [&](MsgId m, WParam w, LParam, LResult&) {
        // w carries a pointer to the DropFiles, so the list is copied while the message is being
        // handled.
        if (m == WM_DROPFILES) got = reinterpret_cast<const DropFiles*>(w)->files;
        return false;
    };
    EXPECT_TRUE(dragAndDrop(wnd.widget(), &files, QPoint(1, 1)));
    EXPECT_EQ(got, (std::vector<QString>{"/tmp/a.h264", "/tmp/b.h264"}));
    QMimeData web;
    web.setUrls({QUrl("http://example.com/x")});
    // File drops are on by now; this one is refused because the url names no local file.
    EXPECT_FALSE(dragAndDrop(wnd.widget(), &web, QPoint(1, 1)));
}

TEST(DropTargetControlTest, ATreeControlTakesDropsOnItsViewportInClientPoints)
{
    MessageLog parent;
    ASSERT_TRUE(parent.create("T", "", WS_VISIBLE | WS_POPUP, Rect{0, 0, 200, 200}, WindowHandle::None));
    TreeCtrlWnd tree;
    ASSERT_TRUE(tree.create(WS_CHILD | WS_VISIBLE | WS_BORDER, Rect{0, 0, 150, 150}, parent.handle(), 7));
    std::vector<std::pair<std::uint32_t, Point>> dropped;
    DropTarget::registerDevices(
        tree.handle(), [](std::uint32_t, Point) { return true; },
        [&](std::uint32_t id, Point p) { dropped.emplace_back(id, p); });
    std::unique_ptr<QMimeData> mime(makeDeviceMime(77));
    // In a Qt scroll area drops arrive at the viewport and not at the outer widget, so the event
    // is sent there.
    QWidget* viewport = tree.treeWidget()->viewport();
    EXPECT_TRUE(dragAndDrop(viewport, mime.get(), QPoint(10, 20)));
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].first, 77u);
    // The callback must get the control's client point, which toClient derives from the viewport
    // point.
    EXPECT_EQ(dropped[0].second, tree.treeWidget()->toClient(QPoint(10, 20)));
}

TEST(RecordPathDragTest, PathsOfThisProcessReachTheRegisteredWindowOnly)
{
    MessageLog wnd;
    ASSERT_TRUE(wnd.create("T", "", WS_VISIBLE | WS_POPUP, Rect{0, 0, 100, 100}, WindowHandle::None));
    // The space and the non-ASCII characters check that the path survives being turned into bytes
    // and back.
    const QString path = QStringLiteral("/rec/通道 1/20260105_101500.h264");
    std::unique_ptr<QMimeData> own(makeRecordPathMime(path));
    ASSERT_TRUE(own);
    EXPECT_EQ(recordPathFromMime(own.get()), path);
    // Not registered for paths (file drops only): refused, and no WM_DROPFILES.
    ASSERT_TRUE(DropTarget::dragAcceptFiles(wnd.handle(), true));
    EXPECT_FALSE(dragAndDrop(wnd.widget(), own.get(), QPoint(3, 4)));
    std::vector<std::pair<QString, Point>> dropped;
    DropTarget::registerRecordPaths(wnd.handle(), [&](const QString& p, Point at) { dropped.emplace_back(p, at); });
    EXPECT_TRUE(dragAndDrop(wnd.widget(), own.get(), QPoint(3, 4)));
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].first, path);
    EXPECT_EQ(dropped[0].second, (Point{3, 4}));

    // Another process's token, a NUL inside the path, a cut-short header, an
    // empty or too long path: no path.
    QByteArray foreign = own->data(kRecordPathMimeType);
    foreign[6] = static_cast<char>(foreign[6] ^ 0x33);
    QByteArray withNul = own->data(kRecordPathMimeType);
    // Inserted as an extra byte, so the path's own bytes are all still there.
    withNul.insert(14, '\0');
    const QByteArray cut = own->data(kRecordPathMimeType).left(12);
    for (const QByteArray& bad : {foreign, withNul, cut}) {
        QMimeData mime;
        mime.setData(kRecordPathMimeType, bad);
        EXPECT_FALSE(recordPathFromMime(&mime).has_value());
        // The window accepts record paths by now, so the refusal is due to the data alone.
        EXPECT_FALSE(dragAndDrop(wnd.widget(), &mime, QPoint(1, 1)));
    }
    EXPECT_EQ(makeRecordPathMime(QString()), nullptr);
    // One character past the limit is enough to get null instead of a shortened path.
    EXPECT_EQ(makeRecordPathMime(QString(kRecordPathMaxBytes + 1, QLatin1Char('a'))), nullptr);
    // Still the one good drop: no bad payload reached the callback.
    EXPECT_EQ(dropped.size(), 1u);
}

}  // namespace
