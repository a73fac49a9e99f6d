// Opening an electronic map: a 4000 x 3000 JPEG plan with 500 camera icons,
// from the map tree's "show map" message (WM_USER + 5) to the frame until
// the map view's first paint with its picture in, beside decoding the same file with
// QImageReader and painting it with 500 icon pixmaps into a QImage of the
// view's size with QPainter, in turns in the same run. Goal: at most twice
// the anchor. Also measured: loading ten such maps (EMapList::LoadEMaps,
// every map's icons made).
//
// Seven rounds each, in turns. Counters, each the median with _min and
// _max: open_ms (ours), anchor_ms, ratio (open_ms over anchor_ms, printed
// against its goal with met or missed) and load_ten_ms.

#include <QApplication>
#include <QImageReader>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "client/dialogs/CElectroMapView.h"
#include "client/dialogs/CMapTree.h"
#include "devicemodel/EMapList.h"
#include "lang/CLanguage2.h"
#include "paths/Paths.h"
#include "skinids/Client.h"
#include "store/AccessDb.h"
#include "store/StoreSchema.h"
#include "toolkit/Skin.h"
#include "ui/Codes.h"
#include "ui/Messages.h"
#include "ui/WindowClass.h"
#include "ui/Wnd.h"

// Sets up a temporary home directory, fills it with a database and plan pictures, and times the
// client's real map classes against a plain Qt equivalent. main has to write the data before the
// benchmark runs, because the benchmark opens the same database by path and password. Inside the
// benchmark one frame object answers for the services around the map tree, the view and the map
// list, and it owns the list that each round replaces. An opening travels as a message from the
// frame to the list, and the end of the wait comes back through an event filter on the view's
// widget.
void registerClientResources();
void registerClientDialogs();

namespace fs = std::filesystem;
using namespace tarvo::store;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kPassword = "emap-open-key";
constexpr int kMaps = 10;
constexpr int kIcons = 500;
constexpr int kPlanWidth = 4000, kPlanHeight = 3000;
constexpr int kViewWidth = 1280, kViewHeight = 800;
constexpr int kRounds = 7;
constexpr ui::MsgId kMsgShowMap = ui::WM_USER + 5;

const fs::path& Home()
{
    // The process id keeps two runs at the same time out of each other's files; being static, the
    // path is worked out once and stays the same for the whole run.
    static const fs::path home = fs::temp_directory_path() / ("tarvo_emap_bench_" + std::to_string(::getpid()));
    return home;
}
std::string DbPath() { return (Home() / "system data.accdb").string(); }
std::string PictureName(int map) { return "plan" + std::to_string(map) + ".jpg"; }
uint32_t MapId(int map) { return devicemodel::EMapList::kFirstMapId + 1 + static_cast<uint32_t>(map); }
// Unique across all maps: map 0 icon 0 gives 10, map 1 icon 0 gives 5010, and the last, map 9 icon
// 499, gives 50000.
uint32_t DeviceId(int map, int icon) { return static_cast<uint32_t>(10 * (map * kIcons + icon + 1)); }
// Icons spread over the plan in a 25 x 20 grid.
QPoint IconPlace(int icon) { return QPoint(40 + icon % 25 * 156, 40 + icon / 25 * 145); }

// A site plan: rooms, walls, labels and some grain, as a scanned drawing.
bool WritePlan(const fs::path& path)
{
    QImage plan(kPlanWidth, kPlanHeight, QImage::Format_RGB32);
    plan.fill(qRgb(245, 242, 232));
    QPainter p(&plan);
    // The fixed seed gives the same grain on each run of a build, so the JPEG's size and decoding
    // cost do not vary between runs.
    std::mt19937 random(7);
    for (int i = 0; i < 6000; ++i)
        p.fillRect(int(random() % kPlanWidth), int(random() % kPlanHeight), 6, 6,
                   QColor::fromRgb(200 + int(random() % 40), 200 + int(random() % 40), 190 + int(random() % 40)));
    p.setPen(QPen(QColor(40, 40, 60), 6));
    // 16 columns by 15 rows of rooms; the last one starts at 3750, 2800 and ends at 3990, 2990,
    // inside the plan.
    for (int x = 0; x < kPlanWidth; x += 250)
        for (int y = 0; y < kPlanHeight; y += 200) {
            p.drawRect(x + 10, y + 10, 230, 180);
            p.drawText(x + 30, y + 40, QStringLiteral("Room %1-%2").arg(x / 250).arg(y / 200));
        }
    p.end();
    return plan.save(QString::fromStdString(path.string()), "JPG", 85);
}

// Writes the map rows and their icon rows in one transaction. The first statement that does not
// return 1 clears ok, which ends both loops and leaves out the COMMIT.
bool WriteMaps(const ConnectionHandle& conn)
{
    bool ok = ExecuteSql(conn, "BEGIN") == 1;
    for (int m = 0; m < kMaps && ok; ++m) {
        // OrgName holds the name of the picture file that main puts in the map directory, so both
        // sides must go through PictureName.
        ok = ExecuteSql(conn, "INSERT INTO [EMapInfo] ([ID], [ParentID], [OrgName], [GiveName]) VALUES (?, 0, ?, ?)",
                        {static_cast<int32_t>(MapId(m)), PictureName(m), "Floor " + std::to_string(m)}) == 1;
        for (int i = 0; i < kIcons && ok; ++i) {
            // Icon 499 falls in column 24, row 19, at 3784, 2795, so the whole grid lies on the
            // plan.
            const QPoint at = IconPlace(i);
            ok = ExecuteSql(conn,
                            "INSERT INTO [EMapElementInfo] ([IconType], [ParentMapID], [LinkObjID], [TextRGB], "
                            "[Is_ShowName], [CX], [CY], [IocnName], [Describe]) VALUES (1, ?, ?, 255, 1, ?, ?, ?, ?)",
                            {static_cast<int32_t>(MapId(m)), static_cast<int32_t>(DeviceId(m, i)), at.x(), at.y(),
                             "Camera " + std::to_string(i), "Camera " + std::to_string(i)}) == 1;
        }
    }
    return ok && ExecuteSql(conn, "COMMIT") == 1;
}

// The frame: the services the map list and the view ask for, and the map
// tree's messages handed to the map list as the Client's frame does.
class BenchFrame : public ui::Wnd,
                   public client::IMapViewFrame,
                   public devicemodel::IOperationLog,
                   public devicemodel::IMessageBox,
                   public devicemodel::ITextSource {
public:
    // The message carries a bare pointer to a record owned by maps, so the record must live until
    // the message is handled. Without a list the message goes to the base class like any other.
    ui::LResult windowProc(ui::MsgId m, ui::WParam w, ui::LParam l) override
    {
        if (m == kMsgShowMap && maps) return maps->OnShowEMap(reinterpret_cast<devicemodel::EMapRecord*>(w));
        return ui::Wnd::windowProc(m, w, l);
    }

    std::u16string GetDeviceName(uint32_t) override { return u"Camera"; }
    int DeviceType(uint32_t) override { return 3; }
    // Searches the maps in order for one whose icons have this id as a key, and gives null if none
    // does. The list must exist, and the pointer returned is good only until maps is reset.
    devicemodel::EMapRecord* FindEMapOfElement(uint32_t id) override
    {
        for (const auto& map : maps->Records())
            if (map->icons.count(id)) return map.get();
        return nullptr;
    }
    bool CheckRight(uint32_t, bool) override { return true; }
    devicemodel::IOperationLog& OperationLog() override { return *this; }
    void ShowDevicePopup(uint32_t, ui::Point) override {}
    bool EnterMapFullScreen() override { return false; }
    void LeaveMapFullScreen() override {}
    std::u16string LoggedInUser() override { return u"admin"; }
    void WriteOperationLog(const devicemodel::OperationLogRecord&, int) override {}
    void ShowMessage(const std::u16string& text) override
    {
        // Text goes to stderr rather than a dialog, so that a run does not stop to wait for a
        // click.
        std::fprintf(stderr, "message: %s\n", QString::fromStdU16String(text).toUtf8().constData());
    }
    std::u16string TranslateString(int id) override { return CLanguage2::instance()->TranslateString(id).toStdU16String(); }

    std::unique_ptr<devicemodel::EMapList> maps;
};

// Notes the view's paint events once its picture is in (it is read on the
// view's worker).
class PaintWatch : public QObject {
public:
    explicit PaintWatch(const client::CElectroMapView& view) : m_view(view) {}
    // Qt calls the filter before the widget handles the event, so painted turns true just ahead of
    // the painting itself. The wait loops look at it after processEvents returns, when that paint
    // is done. Returning false lets the event go on to the view.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && !m_view.LoadingPicture()) painted = true;
        return false;
    }
    // Stays true once set; the caller clears it before each wait.
    bool painted = false;

private:
    const client::CElectroMapView& m_view;
};

double Ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

void EMapOpenBesideQPainter(benchmark::State& state)
{
    ConnectionHandle conn;
    if (!OpenDatabaseConnection(conn, DbPath(), kPassword, &StoreSchema::Get(StoreSchema::Kind::System))) {
        state.SkipWithError("cannot open the database");
        return;
    }
    BenchFrame frame;
    ui::WindowClass::registerClass({QStringLiteral("TarvoEMapBench"), 0, Qt::ArrowCursor, {}});
    frame.create(QStringLiteral("TarvoEMapBench"), QStringLiteral("maps"), ui::WS_POPUP | ui::WS_VISIBLE,
                 ui::Rect{0, 0, kViewWidth, kViewHeight}, ui::WindowHandle::None);
    // The tree is given this variable's address, so it is declared before the tree and outlives
    // it.
    ui::WindowHandle frameWindow = frame.handle();
    client::CMapTree tree(&frameWindow, [] { return true; });
    tree.Create(ui::Rect{0, 0, 10, 10}, frame.handle());
    client::CElectroMapView view(frame, conn);
    view.Create(frame.handle());
    view.moveWindow(ui::Rect{0, 0, kViewWidth, kViewHeight});
    view.showWindow(ui::SW_SHOW);
    PaintWatch watch(view);
    view.widget()->installEventFilter(&watch);
    // Handles the events of creating and showing the windows here, outside the timed parts.
    QApplication::processEvents();
    const devicemodel::EMapServices services{&tree, &view, &frame, &frame, &frame};

    std::vector<double> load, open, anchor, ratio;
    // Loaded once before the rounds, so the anchor pays for drawing the icon but not for loading
    // it.
    const QImage iconPixmap = LoadSkinBitmap(skinids::client::kMapIcon);
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            // Ten maps loaded afresh.
            tree.deleteAllItems();
            // Destroying the old list before the clock starts keeps its cost out of the load time.
            frame.maps.reset();
            auto start = Clock::now();
            // Stored in the frame before LoadEMaps runs, so that a call back into the frame during
            // loading finds the list.
            frame.maps = std::make_unique<devicemodel::EMapList>(services, conn, tarvo::paths::MapDir(), Home() / "config.ini");
            frame.maps->LoadEMaps();
            load.push_back(Ms(start));
            while (view.LoadingPicture()) QApplication::processEvents(QEventLoop::AllEvents, 5);
            // The load time is already taken; filling the tree and draining its events here keeps
            // that work out of the opening time too.
            tree.FillMapTree(frame.maps->Records());
            QApplication::processEvents();

            // Ours: the message to the first complete paint of the map.
            auto it = frame.maps->Records().begin();
            // Rounds 0 to 6 open records 0 to 6, a different map each time; the remainder keeps
            // the index valid should kRounds exceed kMaps.
            std::advance(it, round % kMaps);
            devicemodel::EMapRecord* map = it->get();
            // Must come after the events above are drained and before the message, or an earlier
            // paint would end the wait at once.
            watch.painted = false;
            start = Clock::now();
            ui::sendMessage(frame.handle(), kMsgShowMap, reinterpret_cast<ui::WParam>(map), 0);
            while (!watch.painted) QApplication::processEvents(QEventLoop::AllEvents, 5);
            const double ours = Ms(start);
            open.push_back(ours);
            // Guards against timing a partial opening: the plan must have its full size and the
            // record all its icons.
            if (view.PlanSize() != ui::Size{kPlanWidth, kPlanHeight} || map->icons.size() != size_t(kIcons))
                state.SkipWithError("the map did not open whole");

            // The anchor: decode the file, paint it and the icons.
            start = Clock::now();
            QImageReader reader(QString::fromStdString((tarvo::paths::MapDir() / PictureName(round % kMaps)).string()));
            const QImage picture = reader.read();
            QImage target(kViewWidth, kViewHeight, QImage::Format_RGB32);
            QPainter painter(&target);
            // A new QImage of this kind has undefined pixels, so the background is filled first,
            // although the plan then covers it all.
            painter.fillRect(target.rect(), QColor(0xC0, 0xC0, 0xC0));
            painter.drawImage(QPoint(0, 0), picture);
            // All 500 are drawn, though just 8 columns and 6 rows, 48 icons, have their corner
            // inside the 1280 x 800 target; QPainter clips the others.
            for (int i = 0; i < kIcons; ++i) painter.drawImage(IconPlace(i), iconPixmap);
            painter.end();
            const double base = Ms(start);
            anchor.push_back(base);
            // Paired within the round, so a slow spell that covers both sides largely cancels out.
            ratio.push_back(ours / base);
        }
        // The library wants seconds: a median of 40 ms is passed as 0.04.
        state.SetIterationTime(benchanchor::SpreadOf(open).median / 1000);
    }
    // The list holds services that point to the tree and the view, so it goes before their windows
    // are destroyed.
    frame.maps.reset();
    benchanchor::SetSpread(state, "load_ten_ms", load);
    benchanchor::SetSpread(state, "open_ms", open);
    benchanchor::SetSpread(state, "anchor_ms", anchor);
    benchanchor::ReportGoal(state, "emap-open", "ratio", ratio, {benchanchor::Goal::kAtMost, 2});
    state.counters["icons"] = kIcons;
    // Taken off while the widget still exists, since destroyWindow follows.
    view.widget()->removeEventFilter(&watch);
    view.destroyWindow();
    tree.destroyWindow();
    frame.destroyWindow();
    CloseDatabaseConnection(conn);
}

}  // namespace

// One iteration is enough because the rounds inside it are the repetitions; the time shown is the
// median handed to SetIterationTime.
BENCHMARK(EMapOpenBesideQPainter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    fs::remove_all(Home());
    fs::create_directories(Home());
    ::setenv("TARVO_HOME", Home().c_str(), 1);
    // Qt chooses its platform plugin here, so the environment must be set by now. A
    // QT_QPA_PLATFORM set by the user is kept, while TARVO_HOME is overwritten.
    QApplication app(argc, argv);
    registerClientResources();
    registerClientDialogs();
    CLanguage2::setResourceRoot(QStringLiteral(TARVO_SOURCE_DIR "/resources"));
    CLanguage2::instance()->SetInitLang(6, QStringLiteral("client"));
    CLanguage2::instance()->SetLang(CLanguage2::kDefaultLang);
    SetSkin(2052);
    fs::create_directories(tarvo::paths::MapDir());
    {
        ConnectionHandle conn;
        bool ok = OpenDatabaseConnection(conn, DbPath(), kPassword, &StoreSchema::Get(StoreSchema::Kind::System)) &&
                  WriteMaps(conn);
        // Closed whether or not the writing worked, and before the benchmark opens its own
        // connection.
        CloseDatabaseConnection(conn);
        ok = ok && WritePlan(tarvo::paths::MapDir() / PictureName(0));
        // Copies spare drawing and encoding nine more plans and give each round the same bytes to
        // decode. Without an overwrite option copy_file needs the target to be absent, which the
        // emptied home ensures.
        for (int m = 1; m < kMaps && ok; ++m)
            ok = fs::copy_file(tarvo::paths::MapDir() / PictureName(0), tarvo::paths::MapDir() / PictureName(m));
        if (!ok) {
            std::fprintf(stderr, "cannot write the maps: %s\n", LastDatabaseError().c_str());
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(Home());
    return 0;
}
