/*
 * Builds and runs the main window of a video surveillance client: live-view panes, device, group
 * and map trees, a PTZ page, log and alarm lists, and the workers behind them. Creation ends in
 * OnCreate, which makes the windows, loads the installation from the database, fills the trees and
 * then starts timers and workers, so these find everything in place. The device model reaches the
 * frame through the DeviceServices record, which is extended as the windows come up. Messages pass
 * through a chain of handlers in windowProc before the base class sees them. Closing runs
 * PrepareExit while the windows still exist, then OnDestroy, and the destructor releases what is
 * left in order of dependence.
 */
#include "client/shell/CMainFrame.h"
#include "client/shell/CMainFrameMessages.h"
#include "client/shell/CMainFrameParts.h"
#include "client/shell/CMainFrame_Ptz.h"

#include <ctime>
#include <cstdlib>

#include "client/liveview/CVideoPane.h"
#include "client/shell/AlarmList.h"
#include "client/shell/DeviceMapOperations.h"
#include "client/shell/FrameAlarms.h"
#include "client/shell/FrameLiveView.h"
#include "devicemodel/DeviceEventCallback.h"
#include "devicemodel/DeviceServices.h"
#include "devicemodel/OperatorRights.h"
#include "log/Log.h"
#include "paths/Paths.h"
#include "profile/Profile.h"
#include "sharedwindows/DeviceMenu.h"
#include "skinids/Client.h"
#include "store/AccessDb.h"
#include "textids/Client.h"
#include "toolkit/Skin.h"
#include "toolkit/Translate.h"
#include "ui/CmdUI.h"
#include "ui/Codes.h"
#include "ui/Dispatcher.h"
#include "ui/MessageBox.h"
#include "ui/MessageLoop.h"
#include "ui/MessageStructs.h"
#include "ui/Messages.h"
#include "ui/Post.h"
#include "ui/Resources.h"
#include "ui/Screens.h"
#include "ui/WindowClass.h"
#include "ui/controls/ImageList.h"

void registerClientResources();

// Set by the first frame whose window is created and kept by it: a further frame leaves the
// pointer alone, and the destructor clears it for its owner only.
CMainFrame* g_pMainFrame = nullptr;
// Holds a handle from late in OnCreate, once the installation is loaded and the lists are filled,
// until OnDestroy. Code that runs earlier in creation still finds None here.
ui::WindowHandle g_hMainWnd = ui::WindowHandle::None;
// The starting value lasts until OnCreate reads the configured one, just before it hands it to the
// device state worker.
std::chrono::milliseconds g_nUpdateChannelSleep{100};

namespace {

constexpr const char* kPageClass = "TarvoClientPage";

// Skin icons of the tool bar's 20 buttons, and the command of each.
constexpr int kToolBarIcons[20] = {89, 92, 90, 94, 91, 88, 78, 79, 80, 81, 82, 83, 84, 85, 86, 100, 93, 58, 99, 87};
// The position ties the two tables together: entry i here takes picture i of the image lists,
// which are filled from kToolBarIcons in order. For example entry 0 pairs icon 89 with the device
// tree. Insert or move an entry in both tables at once, and keep the 20 in the button loop in
// step.
constexpr unsigned kToolBarCommands[20] = {
    client::kCmdDeviceTree,
    client::kCmdMapTree,
    client::kCmdGroupTree,
    client::kCmdPtzBar,
    client::kCmdLogList,
    client::kCmdAlarmList,
    client::kCmdSplit1,
    client::kCmdSplit4,
    client::kCmdSplit6,
    client::kCmdSplit8,
    client::kCmdSplit9,
    client::kCmdSplit16,
    client::kCmdSplit20,
    client::kCmdSplit25,
    client::kCmdSplit36,
    client::kCmdSplit72,
    client::kCmdPlayerBars,
    client::kCmdBroadcast,
    client::kCmdSearchDevices,
    client::kCmdAppAbout,
};
constexpr int kToolBarButton = 32;

std::filesystem::path ConfigIni() { return tarvo::paths::DataDir() / "config.ini"; }

QString Text(int id) { return tr(id); }

// The skin icon as a 32 x 32 picture; a transparent one when the skin has none.
QImage ToolBarImage(int imageNumber)
{
    const QIcon icon = LoadSkinIcon(imageNumber);
    QImage image = icon.isNull() ? QImage() : icon.pixmap(kToolBarButton, kToolBarButton).toImage();
    if (image.isNull()) {
        image = QImage(kToolBarButton, kToolBarButton, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
    }
    // An icon may yield a pixmap of another size than the one asked for, so the picture is brought
    // to exactly one image-list cell.
    return image.scaled(kToolBarButton, kToolBarButton);
}

}  // namespace

// ---- Report lists

int CFrameReportList::GetItemCount() { return getItemCount(); }

void CFrameReportList::DeleteAllItems() { deleteAllItems(); }

// The first column creates the row at the end of the list and the others are then set on the row
// index that insertItem returned. A record without columns adds no row.
void CFrameReportList::AppendRow(const std::vector<std::u16string>& columns, int image)
{
    if (columns.empty()) return;
    const int row = insertItem(getItemCount(), QString::fromStdU16String(columns[0]), image);
    for (std::size_t c = 1; c < columns.size(); ++c)
        setItemText(row, static_cast<int>(c), QString::fromStdU16String(columns[c]));
}

// The parent reflects the list's own notifications back to it, so the right click is handled here
// and not in the frame. The other messages are first offered to the device menu, and whatever it
// does not answer goes on to the base list.
ui::LResult CFrameReportList::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_REFLECT_BASE + ui::WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const ui::NotifyHeader*>(l);
        if (hdr->code == ui::NM_RCLICK) {
            // The notify header is the first member of the list-view structure, so for this code
            // the same pointer can be read as the larger type, which carries the click position.
            OnContextMenu(reinterpret_cast<const ui::NmListView*>(hdr)->ptAction);
            return 0;
        }
        break;
    }
    default:
        if (const auto result = sharedwindows::RouteDeviceMenuMessage(message, w, l, *this)) return *result;
        break;
    }
    return ListCtrlWnd::windowProc(message, w, l);
}

// ---- Construction

CMainFrame::CMainFrame(IFrameApp& app) : CMainFrame(app, Options{}) {}

// Each page row gives the window, the index of its dock bar (0 to 2), the caption id, the skin
// icon, the key in [LAYOUT] and the command that toggles it. Caption id 0 stands for the fixed
// caption "PTZ". Bar 0 takes PTZ and groups, bar 1 devices and maps, bar 2 the log and alarm
// lists.
CMainFrame::CMainFrame(IFrameApp& app, Options options)
    : m_partsHost(std::make_unique<PartsHost>(*this)),
      m_frameGroups(*m_partsHost, devicemodel::GroupSlots::Services{this, this}),
      m_frameMaps(*m_partsHost),
      m_devices(tarvo::store::SystemDatabase(), devicemodel::DeviceMap::Services{this, this, this}),
      m_app(app),
      m_options(std::move(options)),
      m_rebuild(m_devices),
      m_pages{{
          {&m_wndPTZBar, 0, 0, skinids::client::kPtzBarPage, "ptz bar", client::kCmdPtzBar},
          {&m_wndGroupTree, 0, textids::client::kGroups, skinids::client::kGroupTreePage, "group tree",
           client::kCmdGroupTree},
          {&m_wndDeviceTree, 1, textids::client::kDevices, skinids::client::kDeviceTreePage, "device tree",
           client::kCmdDeviceTree},
          {&m_wndMapTree, 1, textids::client::kEMaps, skinids::client::kMapTreePage, "map tree", client::kCmdMapTree},
          {&m_wndLogList, 2, textids::client::kLogList133, skinids::client::kLogListPage, "log list",
           client::kCmdLogList},
          {&m_wndAlarmList, 2, textids::client::kAlarmList132, skinids::client::kAlarmListPage, "alarm list",
           client::kCmdAlarmList},
      }}
{
    m_msgGuiTask = ui::registerWindowMessage("TarvoClientFrameTask");
    m_workers = std::make_unique<client::FrameWorkers>(client::FrameWorkers::Parts{
        m_devices, m_rebuild, m_triggers, m_localCfg, *this, *m_options.clock});
    // Borrowed from m_workers, which keeps the ownership. The housekeeping and the operation log
    // below both take a reference to it, so the workers must be made before them.
    m_mails = &m_workers->Mails();
    client::FrameHousekeeping::Options housekeeping;
    housekeeping.clock = m_options.clock;
    housekeeping.space = m_options.space;
    // Housekeeping hands over two halves of a disk check: the survey itself, and the step that
    // uses its result. Running both through m_diskCheck lets OnDestroy cancel the pair with one
    // call.
    housekeeping.diskWorker = [this](std::function<client::RecordDiskSurvey()> examine,
                                     std::function<void(client::RecordDiskSurvey)> apply) {
        m_diskCheck.run([examine](std::stop_token) { return examine(); }, apply);
    };
    m_housekeeping = std::make_unique<client::FrameHousekeeping>(
        client::FrameHousekeeping::Parts{m_devices, m_schedules, m_localCfg, *m_mails},
        client::FrameHousekeeping::Services{this, nullptr, this, this, this}, std::move(housekeeping));
    // The user name is passed as a function and not as a value, so it can be asked for when it is
    // needed and a change of operator is seen.
    m_operationLog = std::make_unique<client::OperationLog>(client::OperationLog::Services{
        m_wndLogList, *m_mails, m_localCfg, [this] { return m_app.UserName(); }, this});
    AddViewToggles();
    InitFrameMessages();
    InitDeviceConfig();
}

// The order matters throughout: first the threads that use devices, then the panes whose players
// hold device objects, then the PTZ requests, and the devices themselves after all of these.
CMainFrame::~CMainFrame()
{
    // Nothing may run on a device or queue that goes with the frame.
    m_statePause.cancel();
    m_workers->Stop([this] { DisconnectAllDevice(); });
    // The starter is shared by the whole program, so it is withdrawn only if it is still the one
    // this frame owns.
    if (sharedwindows::GetReplayStarter() == m_starter.get()) sharedwindows::SetReplayStarter(nullptr);
    // The players hold device objects: they go first.
    SetPaneSet(nullptr);
    // SetPaneSet(nullptr) has just removed the pane pointer from the housekeeping and the device
    // services, so neither keeps a pointer to the panes destroyed here.
    m_liveView.reset();
    m_ptzBar.reset();  // its request queue ends before the devices go
    // Another frame may own the services; they are emptied only by the frame they point to.
    if (g_pMainFrame == this) {
        devicemodel::SetDeviceServices({});
        g_pMainFrame = nullptr;
    }
    m_devices.FreeDevices();
    // A window that was closed in the usual way is gone by now. If it still exists, OnDestroy
    // meets a null m_liveView here, which is why it tests that pointer.
    if (ui::isWindow(handle())) destroyWindow();
}

// The menus, tool bar and other resources must be registered before createFrame, because OnCreate
// loads them while the window is being made.
bool CMainFrame::Create(const QString& title)
{
    registerClientResources();
    return createFrame(title, ui::WS_OVERLAPPEDWINDOW | ui::WS_CLIPCHILDREN, ui::Rect{0, 0, kMinWidth, kMinHeight});
}

void CMainFrame::Step(const char* name) const
{
    if (m_options.trace) m_options.trace(name);
}

// The page class is registered at the start of OnCreate, and the frame's handle serves as parent,
// so this can be called only after that point.
bool CMainFrame::CreatePage(ui::Wnd& window, int id, bool visible, const QString& caption)
{
    return window.create(QString::fromLatin1(kPageClass), caption, ui::WS_CHILD | (visible ? ui::WS_VISIBLE : 0u),
                         ui::Rect{}, handle(), id);
}

// Returns -1 to give up the creation when a part the frame cannot do without fails: the base
// frame, the view, the menu bar, the tool bar or the page bars. The steps build on each other, so
// a new window belongs after its parent and before the code that fills it. Step reports the name
// of each finished stage to the optional trace.
int CMainFrame::OnCreate(ui::LParam createInfo)
{
    // The frame itself, with its view.
    if (CAutoHideFrame::windowProc(ui::WM_CREATE, 0, createInfo) == -1) return -1;
    ui::WindowClass pageClass;
    pageClass.name = QString::fromLatin1(kPageClass);
    pageClass.background = ui::sysColor(ui::COLOR_BTNFACE);
    ui::WindowClass::registerClass(pageClass);
    m_view = std::make_unique<CVQ_OstrelView>();
    if (!m_view->Create(handle(), static_cast<int>(ui::AFX_IDW_PANE_FIRST))) return -1;
    setActiveView(m_view.get());
    Step("frame");

    // From here on the device model reaches the frame and its panes.
    if (!g_pMainFrame) g_pMainFrame = this;
    // The trees and the device list are still null here, since their windows do not exist yet.
    // SetPaneSet adds the panes below, and the rest follows once the trees are filled.
    devicemodel::SetDeviceServices({this, this, m_paneSet, nullptr, nullptr, nullptr});

    // One live-view pane per monitor, pane 0 in the centre view; the
    // frame goes to the first monitor.
    const ui::Rect monitor = ui::primaryScreen().geometry;
    m_liveView = std::make_unique<FrameLiveView>(*m_partsHost, *m_housekeeping);
    if (m_liveView->CreatePanes(m_view->TabWnd().handle())) {
        m_paneCount = m_liveView->Panes().PaneCount();
        SetPaneSet(&m_liveView->Panes());
    } else {
        // Failing panes do not stop the frame. With a count of 0 RestoreLayout adds no live-view
        // tab, and the device state tab takes index 0.
        m_paneCount = 0;
    }
    Step("panes");

    // Top-most unless the operator may minimise and maximise it.
    ApplyTopMost();
    // Without the skin's icon the frame keeps the program's own.
    const QIcon icon = LoadSkinIcon(skinids::client::kFrameIcon);
    if (!icon.isNull()) setIcon(icon, true);
    Step("top-most and icon");

    // The menu bar: menus without the commands this build does not offer,
    // translated, with their accelerators.
    if (!m_wndMenuBar.Create(handle()) || !m_wndMenuBar.LoadMenuBar(client::kMenuMain)) {
        Log("Failed to create menubar\n");
        return -1;
    }
    ui::Menu* menu = m_wndMenuBar.GetMenu();
    // The submenus are found by position, counted from 0, so a new menu placed before them in the
    // resource shifts these numbers. The commands go before InitItems sets up the bar from the
    // menu.
    if (ui::Menu* config = menu->getSubMenu(2)) config->deleteMenu(client::kCmdRecorderSetup, ui::MF_BYCOMMAND);
    if (ui::Menu* tools = menu->getSubMenu(4)) tools->deleteMenu(client::kCmdCardDownload, ui::MF_BYCOMMAND);
    CLanguage2::instance()->TranslateMenu(*menu, client::kMenuMain);
    m_wndMenuBar.InitItems();
    loadAccelTable(client::kMenuMain);
    m_menuManager.m_pFrameWnd = this;
    m_menuManager.HookWindow(handle());
    Step("menu bar");

    // The tool bar in its rebar.
    if (!m_wndToolBar.create(handle(), ui::TBSTYLE_FLAT, ui::WS_CHILD | ui::WS_VISIBLE | ui::CBRS_TOP,
                             ui::AFX_IDW_TOOLBAR) ||
        !m_wndToolBar.loadToolBar(client::kToolBarMain)) {
        Log("%s", "未能创建工具栏\n");
        return -1;
    }
    m_wndToolBar.setBarStyle(m_wndToolBar.getBarStyle() | ui::CBRS_TOOLTIPS | ui::CBRS_FLYBY |
                             ui::CBRS_SIZE_DYNAMIC);
    if (!CreateToolBarBand()) return -1;
    Step("tool bar");

    EnableDocking(ui::CBRS_ALIGN_ANY);

    // The windows the docking pages and the view's tabs show.
    m_wndDeviceTree.Create(ui::Rect{}, handle());
    m_wndDeviceTree.setWindowText(Text(textids::client::kDevices));
    m_wndGroupTree.Create(ui::Rect{}, handle());
    m_wndGroupTree.setWindowText(Text(textids::client::kGroups));
    m_frameMaps.SetFrameWindow(handle());
    m_wndMapTree.Create(ui::Rect{}, handle());
    m_wndMapTree.setWindowText(Text(textids::client::kEMaps));
    m_wndMapView.Create(handle());
    m_wndMapView.setWindowText(Text(textids::client::kEMap));
    m_wndDeviceView.Create(ui::WS_CHILD, ui::Rect{}, handle(), kDeviceViewId);
    // These hosts carry the panes after the first: RestoreLayout shows host i - 1 in the tab of
    // pane i, while pane 0 sits in the view itself.
    for (auto& host : m_wndPaneHosts) {
        host = std::make_unique<client::CVideoPaneContainer>();
        host->createHidden(handle());
    }
    m_wndExplorer.createChild(handle());
    m_wndExplorer.showWindow(ui::SW_HIDE);
    for (CFrameReportList* list : std::initializer_list<CFrameReportList*>{&m_wndLogList, &m_wndAlarmList}) {
        const int id = list == &m_wndLogList ? kLogListId : kAlarmListId;
        list->create(ui::WS_CHILD | ui::WS_VISIBLE | ui::LVS_REPORT | ui::LVS_SHOWSELALWAYS |
                         (list == &m_wndLogList ? ui::WS_CLIPSIBLINGS | ui::WS_CLIPCHILDREN : 0u),
                     ui::Rect{}, handle(), id);
        list->setExtendedStyle(ui::LVS_EX_GRIDLINES | ui::LVS_EX_FULLROWSELECT);
    }
    CreatePage(m_wndPTZBar, 0, false, QStringLiteral("PTZ"));
    CreatePtzBar();
    Step("pane windows");

    if (!CreatePageBars()) return -1;
    Step("page bars");

    // The installation from the system database and the settings.
    m_devices.LoadDevices();
    m_schedules.Load(tarvo::store::SystemDatabase());
    m_triggers.Load(tarvo::store::SystemDatabase());
    SeedSettingsTables();
    m_frameGroups.LoadGroups();
    m_frameMaps.LoadEMaps();
    m_housekeeping->LoadLocalConfig();
    m_frameMaps.FillMapTree();
    Step("installation");

    // The device tree, device list and group tree show the installation;
    // the device model reaches them through the services.
    m_wndDeviceTree.FillFromDevices(&m_devices);
    m_wndDeviceView.FillFromDevices(&m_devices);
    m_frameGroups.FillGroupTree();
    // The current record is read, completed and written back, so the pane set entered by
    // SetPaneSet stays in it. A fresh record would drop the panes.
    devicemodel::DeviceServices services = devicemodel::GetDeviceServices();
    services.deviceTree = &m_wndDeviceTree;
    services.deviceList = &m_wndDeviceView;
    services.groupTree = &m_wndGroupTree;
    devicemodel::SetDeviceServices(services);
    Step("device tree and list");

    // The log and alarm lists and the alarm windows.
    InitLogList();
    InitAlarmList();
    CreateAlarmWindows();

    // A first look at the record disk; then the frame's window is published
    // to the other programs and old log rows are purged.
    m_housekeeping->CheckRecordDisk();
    g_hMainWnd = handle();
    devicemodel::PublishMainFrameWindow(ui::toU32(handle()));
    Step("window published");
    m_housekeeping->PurgeOldLogs();

    // The alarm and recycling workers and the housekeeping timers.
    setTimer(client::kTimerPurge.id, client::kTimerPurge.periodMs);
    m_workers->StartAlarmsAndRecycling(handle(), m_housekeeping->Recycler());
    Step("alarm and recycling workers");
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (const client::HousekeepingTimer& t :
         {client::kTimerWatchdog, client::kTimerDiskCheck, client::kTimerSchedule, client::kTimerLoad})
        setTimer(t.id, t.periodMs);
    // A lock time set before the window existed was only stored by SetLockTime, so its timer is
    // started here.
    if (m_nLockTime > 0) setTimer(kTimerLock, kLockTimerMs);
    Step("timers");

    // The menu's commands and the program starters; the watchdog hears
    // of the new frame.
    InitCommands();

    // The PTZ poll, device state and mail workers.
    m_workers->StartPtzPoll();
    // Read before the worker starts, because the value is handed over in the start call.
    g_nUpdateChannelSleep = client::ReadUpdateChannelSleep();
    m_workers->StartDeviceStateAndMail(g_nUpdateChannelSleep);
    Step("device workers");

    // Recorders that report alarms are connected; the frame fills the first
    // monitor, at least its minimum size.
    ConnectRecorderAlarms();
    // On a monitor smaller than the minimum the frame keeps its minimum size and reaches past the
    // right or lower edge.
    moveWindow(ui::Rect{monitor.left, monitor.top, monitor.left + std::max(monitor.width(), kMinWidth),
                        monitor.top + std::max(monitor.height(), kMinHeight)},
               true);
    Step("placed");
    return 0;
}

// Builds the tool bar's pictures and buttons first and measures a finished button afterwards,
// since the band's size comes from that measure. On false OnCreate gives up the creation.
bool CMainFrame::CreateToolBarBand()
{
    if (!m_wndReBar.create(handle(), ui::RBS_BANDBORDERS,
                           ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPSIBLINGS | ui::WS_CLIPCHILDREN | ui::CBRS_TOP,
                           kReBarId))
        return false;
    m_wndToolBar.setButtonWidth(kToolBarButton, kToolBarButton);
    ui::ImageList hot, normal;
    hot.create(kToolBarButton, kToolBarButton, ui::ILC_COLOR16 | ui::ILC_MASK, 2, 2);
    normal.create(kToolBarButton, kToolBarButton, ui::ILC_COLOR16 | ui::ILC_MASK, 2, 2);
    for (int icon : kToolBarIcons) {
        const QImage image = ToolBarImage(icon);
        hot.add(image, ui::rgb(255, 255, 0));
        normal.add(image, ui::rgb(0, 0, 255));
    }
    m_wndToolBar.setHotImageList(hot);
    m_wndToolBar.setImageList(normal);
    m_wndToolBar.modifyStyle(0, 0x8812);
    m_wndToolBar.setButtons(std::vector<unsigned>(std::begin(kToolBarCommands), std::end(kToolBarCommands)));
    // Button i gets command i and picture i, which holds only while both tables have the same
    // order.
    for (int i = 0; i < 20; ++i) m_wndToolBar.setButtonInfo(i, kToolBarCommands[i], ui::TBBS_BUTTON, i);
    const ui::Rect first = m_wndToolBar.getItemRect(0);
    const ui::Size button{first.width(), first.height()};
    m_wndToolBar.setSizes(button, ui::Size{kToolBarButton, kToolBarButton});
    if (!m_wndReBar.addBar(&m_wndToolBar, QString(), LoadSkinBitmap(skinids::client::kRebarBackground),
                           ui::RBBS_GRIPPERALWAYS | ui::RBBS_FIXEDBMP))
        return false;
    ui::BandInfo band;
    band.mask = ui::RBBIM_CHILDSIZE | ui::RBBIM_SIZE | ui::RBBIM_IDEALSIZE | ui::RBBIM_BACKGROUND;
    band.minChild = button;
    // The band asks for ten button widths: a button 40 wide gives 400. The smallest size it
    // accepts is a single button.
    band.cx = button.cx * 10;
    band.cxIdeal = button.cx * 10;
    band.background = LoadSkinBitmap(skinids::client::kRebarBackground);
    m_wndReBar.setBandInfo(0, band);
    return true;
}

bool CMainFrame::CreatePageBars()
{
    // One size per bar, in the order of m_wndDockBars and kPageBarIds: the two bars for the left
    // side, then the one for the bottom.
    const ui::Size sizes[3] = {{260, 100}, {260, 100}, {100, 200}};
    for (std::size_t i = 0; i < m_wndDockBars.size(); ++i) {
        CDockPageBar& bar = m_wndDockBars[i];
        if (!bar.CreateBarWithSize(QString(), this, sizes[i], true, kPageBarIds[i],
                                   ui::WS_CHILD | ui::WS_VISIBLE | ui::CBRS_TOP | ui::CBRS_BORDER_BOTTOM))
            return false;
        bar.setBarStyle(bar.getBarStyle() | ui::CBRS_TOOLTIPS | ui::CBRS_FLYBY | ui::CBRS_SIZE_DYNAMIC);
        bar.EnableDocking(ui::CBRS_ALIGN_ANY);
    }
    dockControlBar(&m_wndDockBars[2], ui::AFX_IDW_DOCKBAR_BOTTOM);
    const ui::Rect left{0, 200, 200, 300};
    dockControlBar(&m_wndDockBars[0], ui::AFX_IDW_DOCKBAR_LEFT, &left);
    dockControlBar(&m_wndDockBars[1], ui::AFX_IDW_DOCKBAR_LEFT, &left);
    for (CDockPageBar& bar : m_wndDockBars) showControlBar(&bar, true, false);
    // The pages go in by table order, so within bar 0 PTZ comes before the groups, and within bar
    // 1 the devices before the maps. The page windows must exist by now, as the bars only take a
    // pointer to them.
    for (const Page& page : m_pages)
        m_wndDockBars[static_cast<std::size_t>(page.bar)].AddPage(page.window, PageCaption(page),
                                                                  LoadSkinIcon(page.icon));
    return true;
}

void CMainFrame::InitLogList()
{
    // Captions and widths pair up by index, and AppendRow fills columns in this same order, so the
    // date stands in column 0 and the details in column 4.
    const int ids[5] = {textids::client::kDate, textids::client::kTime, textids::client::kUser169,
                        textids::client::kOperation, textids::client::kDetails};
    const int widths[5] = {150, 150, 100, 200, 300};
    for (int c = 0; c < 5; ++c) m_wndLogList.insertColumn(c, Text(ids[c]), ui::LVCFMT_CENTER, widths[c]);
    ui::ImageList images;
    images.create(16, 16, ui::ILC_COLOR16 | ui::ILC_MASK, 10, 1);
    images.add(LoadSkinIcon(skinids::client::kLogListRow).pixmap(16, 16).toImage());
    m_wndLogList.setImageList(images, ui::LVSIL_SMALL);
}

void CMainFrame::InitAlarmList()
{
    const int ids[5] = {textids::client::kDate, textids::client::kTime, textids::client::kUser169,
                        textids::client::kAlarmType, textids::client::kAlarmDevice};
    // Paired with the ids above by index: the time column is 200 wide here, the alarm device 300.
    const int widths[5] = {150, 200, 150, 200, 300};
    for (int c = 0; c < 5; ++c) m_wndAlarmList.insertColumn(c, Text(ids[c]), ui::LVCFMT_CENTER, widths[c]);
    ui::ImageList images;
    images.create(16, 16, ui::ILC_COLOR16 | ui::ILC_MASK, 10, 1);
    images.add(LoadSkinIcon(skinids::client::kAlarmListRow).pixmap(16, 16).toImage());
    m_wndAlarmList.setImageList(images, ui::LVSIL_SMALL);
}

// ---- Pages, tabs and [LAYOUT]

QString CMainFrame::PageCaption(const Page& page) const
{
    return page.captionId ? Text(page.captionId) : QStringLiteral("PTZ");
}

// Gives null for a window that is not in the page table; ShowBarPage then leaves the bar
// unchanged.
const CMainFrame::Page* CMainFrame::PageOf(const ui::Wnd* window) const
{
    for (const Page& page : m_pages)
        if (page.window == window) return &page;
    return nullptr;
}

bool CMainFrame::BarHasPage(const CDockPageBar& bar, const ui::Wnd* window) const
{
    return bar.PageOf(window) >= 0;
}

// Hiding takes the page out of its bar, but the window itself lives on as a member of the frame.
// Showing has three starting points: the page is auto-hidden, it was removed earlier, or it is in
// the bar behind another page.
void CMainFrame::ShowBarPage(CDockPageBar& bar, ui::Wnd* window, bool show)
{
    if (!show) {
        bar.RemovePage(window);
        return;
    }
    // An auto-hidden page is brought back by the auto-hide code alone; adding it to the bar here
    // as well would skip that code's own bookkeeping.
    if (IsBarHidden(window)) {
        ShowHiddenBar(window);
        return;
    }
    // A page removed earlier has lost its tab, so caption and icon are taken from the table again.
    if (!BarHasPage(bar, window)) {
        const Page* page = PageOf(window);
        if (!page) return;
        bar.AddPage(window, PageCaption(*page), LoadSkinIcon(page->icon));
    }
    bar.ActivatePage(window);
    // The page can be the active one in a bar that is itself hidden, so the bar is shown too.
    if (!bar.isWindowVisible()) showControlBar(&bar, true, false);
}

// A page counts as shown even behind another tab of a visible bar. With the map tree in front in
// bar 1, the device tree's window is not visible, yet its menu item stays checked and its layout
// key is saved as 1.
bool CMainFrame::PageShown(const Page& page) const
{
    if (page.window->isWindowVisible()) return true;
    const CDockPageBar& bar = m_wndDockBars[static_cast<std::size_t>(page.bar)];
    return !IsBarHidden(page.window) && bar.isWindowVisible() && BarHasPage(bar, page.window);
}

void CMainFrame::ToggleBarPage(const Page& page)
{
    CDockPageBar& bar = m_wndDockBars[static_cast<std::size_t>(page.bar)];
    // This asks whether the page is really in view, which is narrower than PageShown. A page
    // behind another tab is therefore brought to the front by the first toggle and removed by the
    // next one.
    const bool visible = page.window->isWindowVisible() && !IsBarHidden(page.window);
    ShowBarPage(bar, page.window, !visible);
}

void CMainFrame::AddViewToggles()
{
    // The handlers keep a reference to the table entry itself, so m_pages must neither move nor be
    // replaced while the commands are registered.
    for (const Page& page : m_pages) {
        onCommand(page.command, [this, &page] { ToggleBarPage(page); });
        onUpdateCommandUI(page.command, [this, &page](ui::CmdUI& cmd) { cmd.setCheck(PageShown(page) ? 1 : 0); });
    }
    // Posting the close message sends the menu's exit through OnClose, with the same right check
    // and question as the window's close button, after the command handler has returned.
    onCommand(client::kCmdAppExit, [this] { postMessage(ui::WM_CLOSE, 0, 0); });
    onCommand(client::kCmdLockSystem, [this] { m_app.OnLockSystem(handle()); });
    onCommand(client::kCmdAppAbout, [this] { m_app.OnAppAbout(handle()); });
    onCommand(client::kCmdGroupConfig, [this] { m_frameGroups.OnGroupConfig(); });
    onCommand(client::kCmdSystemConfig, [this] { OnSystemConfig(); });
    onCommand(client::kCmdScheduleConfig, [this] { OnScheduleConfig(); });
    onCommand(client::kCmdAlarmLinkage, [this] { OnAlarmLinkage(); });
    onCommand(client::kCmdLogManage, [this] { OnLogManage(); });
    onCommand(client::kCmdUserManage, [this] { OnUserManage(); });
}

void CMainFrame::RestoreLayout()
{
    // Found once and then kept. StopAllLiveView and CloseAllVideo do nothing until m_pView is set
    // here.
    if (!m_pView) m_pView = dynamic_cast<CVQ_OstrelView*>(getActiveView());
    if (!m_pView) return;
    // The panes' tabs: pane 0's window, the hosts of the others.
    for (int i = 0; i < m_paneCount; ++i) {
        QString caption = Text(textids::client::kLiveView);
        // A single pane carries the plain live-view caption. With three panes the first tab gets
        // the caption followed by "-1", and the others read "2" and "3".
        if (m_paneCount > 1) caption = i == 0 ? caption + QStringLiteral("-1") : QString::number(i + 1);
        if (i == 0)
            m_pView->AddTab(m_liveView->Panes().Pane(0)->handle(), caption, -1, 0);
        else
            m_pView->AddTab(m_wndPaneHosts[size_t(i - 1)].get(), caption, -1, i);
    }
    // Device state, e-map, remote configuration.
    m_pView->AddTab(&m_wndDeviceView, Text(textids::client::kDeviceState), -1, m_paneCount);
    // The fixed tabs follow the panes. With two panes they have the indexes 2 for device state, 3
    // for the e-map and 4 for remote configuration.
    m_pView->AddTab(&m_wndMapView, Text(textids::client::kEMap), -1, m_paneCount + 1);
    m_pView->AddTab(&m_wndExplorer, Text(textids::client::kRemoteConfiguration), -1, m_paneCount + 2);
    // Pane 0's tab is in front.
    if (m_paneCount > 0) m_pView->ShowTab(m_liveView->Panes().Pane(0)->handle());
    // The first page bar docks at the left; the stored layout then places
    // the pages.
    const ui::Rect left{0, 200, 200, 300};
    dockControlBar(&m_wndDockBars[0], ui::AFX_IDW_DOCKBAR_LEFT, &left);
    recalcLayout();
    // Comes last, because the stored layout takes pages out of bars that must already be docked.
    ApplyLayoutSection();
}

void CMainFrame::ApplyLayoutSection()
{
    // True only for a stored value that reads as zero. A missing or empty key gives false, so on a
    // first start all pages stay. "0" hides a page, "1" keeps it, and text without a leading
    // number counts as zero, since atoi returns 0 for it.
    const auto zero = [](const char* key) {
        char value[16] = {};
        GetPrivateProfileString("LAYOUT", key, "", value, sizeof value, ConfigIni());
        return value[0] != '\0' && std::atoi(value) == 0;
    };
    for (const Page& page : m_pages)
        if (zero(page.layoutKey)) ShowBarPage(m_wndDockBars[static_cast<std::size_t>(page.bar)], page.window, false);
    if (zero("tool bar")) sendMessage(ui::WM_COMMAND, ui::AFX_IDW_TOOLBAR, 0);
}

// Reads the visibility of live windows, so it must run before the frame is destroyed; PrepareExit
// sees to that. The key list fixes the order of writing independently of the page table, but a new
// page needs its key in both.
void CMainFrame::SaveLayoutSection()
{
    const std::filesystem::path ini = ConfigIni();
    const char* order[] = {"device tree", "map tree", "group tree", "ptz bar", "alarm list", "log list"};
    for (const char* key : order)
        for (const Page& page : m_pages)
            if (std::string_view(page.layoutKey) == key)
                WritePrivateProfileString("LAYOUT", key, PageShown(page) ? "1" : "0", ini);
    WritePrivateProfileString("LAYOUT", "tool bar", m_wndToolBar.isWindowVisible() ? "1" : "0", ini);
}

void CMainFrame::ApplyTopMost()
{
    // The right is checked without a message, since the operator has asked for nothing at this
    // point. The zeros in the next call are ignored because of the no-move and no-size flags.
    const bool topMost = !m_app.CheckRight(devicemodel::kRightMinMax, false);
    setWindowPos(topMost ? ui::HWND_TOPMOST : ui::HWND_NOTOPMOST, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE);
}

// ---- Recorder alarms

void CMainFrame::ConnectRecorderAlarms()
{
    // Both conditions must hold: type 5, and field 36 equal to 1. DisconnectRecorderAlarms tests
    // the type alone, so a device whose field has changed since it was connected is still
    // disconnected.
    for (const auto& [id, device] : m_devices.Devices())
        if (device->GetType() == 5 && device->GetField36() == 1) device->ConnectAlarm();
}

void CMainFrame::DisconnectRecorderAlarms()
{
    for (const auto& [id, device] : m_devices.Devices())
        if (device->GetType() == 5) device->DisconnectAlarm();
}

// ---- Closing

void CMainFrame::OnClose()
{
    if (!m_app.CheckRight(devicemodel::kRightExit, true)) return;
    // The popups give up their top-most place while the question is open. A refusal puts them
    // back; after a confirmation they stay as they are, because the frame goes.
    SetPopupsTopMost(false);
    bool confirmed;
    if (m_app.CheckUserOnExit())
        confirmed = m_app.ConfirmExitLogin(handle());
    else
        confirmed = ui::messageBox(handle(), Text(textids::client::kExitSystem), m_app.AppName(),
                                   ui::MB_OKCANCEL | ui::MB_ICONWARNING) == ui::IDOK;
    if (!confirmed) {
        SetPopupsTopMost(true);
        return;
    }
    // Must come before destroyWindow: it saves the state of panes and pages, which is read from
    // windows that still exist.
    PrepareExit();
    destroyWindow();
}

void CMainFrame::PrepareExit()
{
    // A second call does nothing, so the exit is logged once and the layout is not saved again
    // after the devices have been disconnected.
    if (m_exitPrepared) return;
    m_exitPrepared = true;
    // The exit is written to the operation log only.
    devicemodel::OperationLogRecord exit;
    exit.time = m_options.clock->Now();
    exit.user = m_app.UserName();
    exit.operation = TranslateString(textids::client::kExit);
    // The detail joins user and operation with a space: user "op1" and operation "Exit" give "op1
    // Exit".
    exit.detail = exit.user + u" " + exit.operation;
    m_operationLog->InsertLogRecord(exit);
    // The shown e-map and the live-view layout are saved.
    m_frameMaps.PrepareExit();
    // Saved before the workers stop and the devices disconnect, so that the layout describes the
    // panes as the operator left them.
    SaveLiveLayout();
    // The workers stop; the devices and recorder alarms disconnect. A pause
    // of the state thread still in hand opens no pane any more.
    m_statePause.cancel();
    m_statePauseCursor.reset();
    // The disconnecting is passed into Stop and not called after it, which leaves the workers to
    // choose the moment within their own shutdown.
    m_workers->Stop([this] {
        DisconnectAllDevice();
        DisconnectRecorderAlarms();
    });
    // The docking pages' layout is saved; the watchdog stops.
    SaveLayoutSection();
    StopWatchdog();
    Log("System Exit");
}

void CMainFrame::OnDestroy()
{
    // A running patrol stops switching groups before the panes go.
    const bool patrol = m_nPlayMode == client::kPlayPatrolPane || m_nPlayMode == client::kPlayPatrolPlayer;
    // Both patrol modes count, and a patrol that is already paused is not paused a second time.
    // The flag set below records the pause for later checks.
    if (m_liveView && patrol && !m_liveView->PanePatrolPaused()) {
        m_liveView->Panes().PausePatrol();
        m_liveView->SetPanePatrolPaused(true);
    }
    killTimer(client::kTimerPurge.id);
    killTimer(client::kTimerDiskCheck.id);
    // No check's outcome reaches the windows that go now; a look at the
    // drives in hand is left to end by itself.
    m_diskCheck.cancel();
    killTimer(client::kTimerSchedule.id);
    killTimer(kTimerLock);
    // The global handle and the published one are cleared only while they still name this window,
    // so a newer frame's entries survive the end of an older one.
    if (g_hMainWnd == handle()) g_hMainWnd = ui::WindowHandle::None;
    if (devicemodel::MainFrameWindow() == ui::toU32(handle())) devicemodel::PublishMainFrameWindow(0);
    // Only the program's main window ends the message loop; destroying another frame leaves it
    // running.
    if (ui::getMainWnd() == handle()) ui::postQuitMessage(0);
}

// ---- Device-map operations

devicemodel::CIDevice* CMainFrame::FindDevice(uint32_t id) const { return client::FindDevice(m_devices, id); }

std::u16string CMainFrame::GetDeviceName(uint32_t id) const { return client::GetDeviceName(m_devices, id); }

int CMainFrame::IsDeviceNameUnique(const std::u16string& name, uint32_t id) const
{
    return client::IsDeviceNameUnique(m_devices, name, id);
}

int CMainFrame::IsDeviceAddressUnique(const std::u16string& host, int32_t port, uint32_t id) const
{
    return client::IsDeviceAddressUnique(m_devices, host, port, id);
}

devicemodel::EMapRecord* CMainFrame::FindEMapOfElement(uint32_t id) const
{
    return m_eMaps ? client::FindEMapOfElement(*m_eMaps, id) : nullptr;
}

void CMainFrame::ClearLinkageReferences(int32_t linkageId) { client::ClearLinkageReferences(m_devices, linkageId); }

void CMainFrame::ClearScheduleReferences(int32_t scheduleId)
{
    client::ClearScheduleReferences(m_devices, scheduleId);
}

void CMainFrame::StopRecordingDevices()
{
    if (m_paneSet) client::StopRecordingDevices(m_devices, *m_paneSet);
}

void CMainFrame::StopAllLiveView()
{
    // Without the view or a pane set there is nothing to stop, as is the case before RestoreLayout
    // has run or after the panes were withdrawn.
    if (m_pView && m_paneSet) client::StopAllLiveView(m_devices, *m_paneSet);
}

void CMainFrame::CloseAllVideo()
{
    // Differs from StopAllLiveView in that it also passes the index of the tab in front.
    if (m_pView && m_paneSet) client::StopAllLiveView(m_devices, *m_paneSet, m_pView->TabWnd().GetActiveIndex());
}

void CMainFrame::DisconnectAllDevice() { client::DisconnectAllDevice(m_devices); }

int CMainFrame::IsAnyDeviceViewing() const { return client::IsAnyDeviceViewing(m_devices); }

// Three places hold this pointer: the frame, the housekeeping and the device services. They are
// changed together here, and null must be set before the panes are destroyed. The other services
// stay as they were.
void CMainFrame::SetPaneSet(devicemodel::IVideoPaneSet* panes)
{
    m_paneSet = panes;
    m_housekeeping->SetPaneSet(panes);
    devicemodel::DeviceServices services = devicemodel::GetDeviceServices();
    services.panes = panes;
    devicemodel::SetDeviceServices(services);
}

// ---- Services of the frame

intptr_t CMainFrame::SendFrameMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // On the GUI thread the message is sent directly. Other threads wait for a limited time, so a
    // busy GUI cannot hold them for good; if no answer arrives, the result stays 0 and looks the
    // same as an answer of 0.
    if (ui::Dispatcher::isGuiThread()) return sendMessage(message, wParam, lParam);
    ui::LResult result = 0;
    ui::Dispatcher::instance().sendTimeout(handle(), message, wParam, lParam, &result);
    return result;
}

bool CMainFrame::PostFrameMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return postMessage(message, wParam, lParam);
}

bool CMainFrame::CheckRight(uint32_t right, bool showMessage) { return m_app.CheckRight(right, showMessage) != 0; }

uint32_t CMainFrame::FindDeviceGroup(uint32_t deviceId) { return m_frameGroups.Slots().FindDeviceGroup(deviceId); }

void CMainFrame::RemoveDeviceFromGroups(uint32_t deviceId) { m_frameGroups.RemoveDeviceFromGroups(deviceId); }

void CMainFrame::DeleteLinkedEMapIcons(uint32_t deviceId)
{
    if (m_eMaps) m_eMaps->DeleteLinkedEMapIcons(deviceId);
}

bool CMainFrame::PausePtzPoll(std::chrono::milliseconds limit) { return m_workers->PtzPoll().Pause(limit); }

void CMainFrame::ResumePtzPoll() { m_workers->PtzPoll().Resume(); }

bool CMainFrame::OnGuiThread() { return ui::Dispatcher::isGuiThread(); }

void CMainFrame::PostToGui(std::function<void()> work)
{
    // The work travels as a raw pointer in the message. windowProc takes over the ownership on
    // arrival, and the function given to post frees it if the message is not delivered, so exactly
    // one of the two must delete it.
    auto* task = new std::function<void()>(std::move(work));
    ui::post(handle(), m_msgGuiTask, 0, reinterpret_cast<ui::LParam>(task), [task] { delete task; });
}

std::u16string CMainFrame::LoggedInUser() { return m_app.UserName(); }

void CMainFrame::WriteOperationLog(const devicemodel::OperationLogRecord& entry, int mailKind)
{
    m_operationLog->WriteOperationLog(entry, mailKind);
}

void CMainFrame::ShowMessage(const std::u16string& text)
{
    ui::messageBox(handle(), QString::fromStdU16String(text), m_app.AppName(), ui::MB_OK);
}

std::u16string CMainFrame::TranslateString(int id) { return Text(id).toStdU16String(); }

void CMainFrame::ShowErrorBox(const std::u16string& text) { m_app.ShowErrorBox(text); }

void CMainFrame::SaveLiveLayout()
{
    if (m_liveView) m_liveView->Panes().SaveLiveLayout(m_devices.Devices(), true);
}


void CMainFrame::SetLoadText(int cpuPercent, int networkPercent) { m_wndToolBar.SetLoadText(cpuPercent, networkPercent); }

void CMainFrame::SetLockTime(int32_t minutes)
{
    m_nLockTime = minutes;
    // Before the window exists there is nothing to attach a timer to; the value is kept and
    // OnCreate starts the timer.
    if (!ui::isWindow(handle())) return;
    // The timer ticks at a fixed period whatever the minutes are. The limit itself is handed to
    // OnLockTimer at each tick, so a changed value counts from the next one. Zero or less turns
    // the lock off.
    if (minutes > 0)
        setTimer(kTimerLock, kLockTimerMs);
    else
        killTimer(kTimerLock);
}

void CMainFrame::ApplyStreamLimit()
{
    if (m_liveView) m_liveView->Panes().ApplyStreamLimit();
}

void CMainFrame::SendAlarmLine(const client::AlarmQueueEntry& entry, std::time_t now)
{
    // The entry is captured by reference, so it must stay alive until the function has run on the
    // GUI thread. The list window is tested there because it may have gone in the meantime.
    ui::invokeOnGui([this, &entry, now] {
        if (ui::isWindow(m_wndAlarmList.handle())) client::AddAlarmLine(m_wndAlarmList, *this, entry, now);
    });
}

void CMainFrame::ShowStoreFailure(const char* /*table*/)
{
    m_app.ShowErrorBox(TranslateString(textids::client::kDatabaseOperationFailed));
}

// ---- Messages

bool CMainFrame::preTranslateMessage(ui::Msg& msg)
{
    // The menu bar sees each message first, and what it takes never reaches the base frame's own
    // translation.
    if (m_wndMenuBar.TranslateFrameMessage(msg)) return true;
    return CAutoHideFrame::preTranslateMessage(msg);
}

ui::LResult CMainFrame::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    // The test against 0 keeps a failed registration from matching message 0, whose parameter is
    // no task pointer.
    if (message == m_msgGuiTask && m_msgGuiTask != 0) {
        // Taking ownership before the call frees the task even if the work throws.
        std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(l));
        (*task)();
        return 0;
    }
    // Each handler returns an empty value for a message it does not know, and the first one with a
    // result ends the chain. The order therefore decides who wins, and these handlers also come
    // before the switch below.
    if (const std::optional<ui::LResult> handled = OnFrameMessage(message, w, l)) return *handled;
    if (const std::optional<ui::LResult> handled = OnHousekeepingMessage(message, w, l)) return *handled;
    if (const std::optional<ui::LResult> handled = m_frameGroups.OnMessage(message, w, l)) return *handled;
    if (const std::optional<ui::LResult> handled = m_frameMaps.OnMessage(message, w, l)) return *handled;
    if (const std::optional<ui::LResult> handled = OnDeviceConfigMessage(message, w, l)) return *handled;
    if (const std::optional<ui::LResult> handled = OnSettingsMessage(message, w, l)) return *handled;
    if (message == kMsgCloseForUpdate) {
        CloseForUpdate();
        return 0;
    }
    switch (message) {
    case ui::WM_CREATE:
        return OnCreate(l);
    case ui::WM_GETMINMAXINFO: {
        // Sets the smallest size the user can drag the frame to, then leaves the rest of the
        // structure to the base class.
        auto* info = reinterpret_cast<ui::MinMaxInfo*>(l);
        info->minTrackSize = ui::Point{kMinWidth, kMinHeight};
        break;
    }
    case ui::WM_CLOSE:
        OnClose();
        return 0;
    case ui::WM_TIMER:
        if (w == kTimerLock) {
            // The current lock time goes along with each tick, so the timer need not be restarted
            // when the minutes change.
            m_app.OnLockTimer(handle(), m_nLockTime);
            return 0;
        }
        // Housekeeping picks out its own timers by id; an id it does not claim goes on to the base
        // class.
        if (m_housekeeping->OnTimer(w)) return 0;
        break;
    case ui::WM_DESTROY:
        // Runs before the base class handles the message, so patrol, timers and the disk check are
        // halted first. The message is then passed on, unlike the close message, which ends here.
        OnDestroy();
        break;
    default:
        break;
    }
    return CAutoHideFrame::windowProc(message, w, l);
}
