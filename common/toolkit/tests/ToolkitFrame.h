#pragma once
// The frame the toolkit's tests run on, built as the Client's frame builds
// its toolkit windows: a menu bar with menu 128 translated, the menu
// manager hooked on the frame with the frame's accelerators, the main tool
// bar, and a view holding a tab window with two pages. The frame is the
// program's main window and logs the messages the toolkit sends it.

#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

#include "lang/CLanguage2.h"
#include "toolkit/CCoolMenuManager.h"
#include "toolkit/CGuiTabWnd.h"
#include "toolkit/CMenuBar.h"
#include "toolkit/CToolbarEx.h"
#include "toolkit/Skin.h"
#include "ui/FrameWnd.h"
#include "ui/Resources.h"
#include "ui/testing/PumpUntil.h"

void registerToolkitTestResources();

namespace toolkit::testing {

// Commands with handlers; 32772 ("另存为") has none, so it shows greyed.
inline constexpr unsigned kHandled[] = {32771, 32773, 57665, 32790, 32951, 32828, 32829, 32830, 32831};

// Points the translation library and the skin at the test program's folder.
inline void useTestProgram(std::uint32_t lang = CLanguage2::kDefaultLang)
{
    registerToolkitTestResources();
    CLanguage2::setResourceRoot(QStringLiteral(TARVO_TEST_DIR "/tests/resources"));
    CLanguage2::instance()->SetInitLang(6, QStringLiteral("toolkit"));
    CLanguage2::instance()->SetLang(lang);
    SetSkin(2052);
}

class View : public ui::Wnd {
public:
    ui::LResult windowProc(ui::MsgId m, ui::WParam w, ui::LParam l) override
    {
        if (m == ui::WM_SIZE && tabs) tabs->moveWindow(getClientRect());
        if (m == ui::WM_ERASEBKGND) return 1;
        return Wnd::windowProc(m, w, l);
    }
    CGuiTabWnd* tabs = nullptr;
};

class Page : public ui::Wnd {
public:
    explicit Page(ui::ColorRef c) : colour(c) {}
    ui::LResult windowProc(ui::MsgId m, ui::WParam w, ui::LParam l) override
    {
        if (m == ui::WM_ERASEBKGND) {
            reinterpret_cast<ui::Dc*>(w)->fillSolidRect(getClientRect(), colour);
            return 1;
        }
        return Wnd::windowProc(m, w, l);
    }
    ui::ColorRef colour;
};

class TestFrame : public ui::FrameWnd {
public:
    struct Entry {
        ui::MsgId message;
        ui::WParam w;
        ui::LParam l;
    };

    TestFrame() : pageA(ui::rgb(250, 240, 200)), pageB(ui::rgb(200, 240, 250))
    {
        for (unsigned id : kHandled) onCommand(id, [this, id] { commands.push_back(id); });
    }
    ~TestFrame() override { ui::setMainWnd(ui::WindowHandle::None); }

    // Builds every window; the frame lies at `rect` on the screen.
    bool build(const ui::Rect& rect = ui::Rect{100, 100, 900, 700})
    {
        if (!createFrame(QStringLiteral("Toolkit"), ui::WS_POPUP | ui::WS_VISIBLE, rect)) return false;
        ui::setMainWnd(handle());
        if (!menuBar.Create(handle()) || !menuBar.LoadMenuBar(128)) return false;
        CLanguage2::instance()->TranslateMenu(*menuBar.GetMenu(), 128);
        menuBar.InitItems();
        menuManager.m_pFrameWnd = this;
        menuManager.HookWindow(handle());
        loadAccelTable(128);
        if (!toolBar.create(handle(), ui::TBSTYLE_FLAT, ui::WS_CHILD | ui::WS_VISIBLE | ui::CBRS_ALIGN_TOP) ||
            !toolBar.loadToolBar(128))
            return false;
        toolBar.setBarStyle(toolBar.getBarStyle() | ui::CBRS_TOOLTIPS | ui::CBRS_FLYBY | ui::CBRS_SIZE_DYNAMIC);
        view.tabs = &tabs;
        if (!view.create(QStringLiteral("ToolkitView"), QString(), ui::WS_CHILD | ui::WS_VISIBLE, ui::Rect{}, handle(),
                         static_cast<int>(ui::AFX_IDW_PANE_FIRST)))
            return false;
        if (!tabs.Create(ui::WS_CHILD | ui::WS_VISIBLE, view.getClientRect(), view.handle(), 20000)) return false;
        pageA.create(QStringLiteral("ToolkitPage"), QString(), ui::WS_CHILD, ui::Rect{}, tabs.handle(), 1);
        pageB.create(QStringLiteral("ToolkitPage"), QString(), ui::WS_CHILD, ui::Rect{}, tabs.handle(), 2);
        tabs.InsertTab(pageA.handle(), QStringLiteral("视频监控"), -1, 0);
        tabs.InsertTab(pageB.handle(), QStringLiteral("电子地图"), -1, 1);
        recalcLayout();
        widget()->activateWindow();
        return ui::testing::pumpUntil([this] { return ui::getActiveWindow() == handle(); });
    }

    bool preTranslateMessage(ui::Msg& msg) override
    {
        if (menuBar.TranslateFrameMessage(msg)) return true;
        return FrameWnd::preTranslateMessage(msg);
    }

    ui::LResult windowProc(ui::MsgId m, ui::WParam w, ui::LParam l) override
    {
        if (m == ui::WM_COMMAND || m == CGuiTabWnd::kTabClicked || m == CGuiTabWnd::kOpenAllVideo ||
            m == CGuiTabWnd::kCloseAllVideo || m == CGuiTabWnd::kTabDeleted || m == ui::WM_CANCELMODE ||
            m == ui::WM_INITMENUPOPUP)
            log.push_back({m, w, l});
        return FrameWnd::windowProc(m, w, l);
    }

    std::vector<Entry> only(ui::MsgId m) const
    {
        std::vector<Entry> out;
        for (const Entry& e : log)
            if (e.message == m) out.push_back(e);
        return out;
    }

    CMenuBar menuBar;
    CCoolMenuManager menuManager;
    CToolbarEx toolBar;
    View view;
    CGuiTabWnd tabs;
    Page pageA, pageB;
    std::vector<Entry> log;
    std::vector<unsigned> commands;  // handled commands, in order
};

// Drives popups that open inside nested loops: each step runs once a popup
// opened that no step has seen yet (the frame logs each opening), with the
// outermost popup level, and records which menu opened.
class PopupDriver {
public:
    using Step = std::function<void(QWidget* popup)>;
    PopupDriver(TestFrame& frame, std::vector<Step> steps) : frame_(frame), steps_(std::move(steps))
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    bool done() const { return next_ >= steps_.size(); }
    // The menus of the popups that opened, in order.
    std::vector<ui::MenuHandle> opened;

private:
    void poll()
    {
        const auto levels = ui::openPopupMenus();
        const auto inits = frame_.only(ui::WM_INITMENUPOPUP);
        if (levels.empty() || inits.size() <= seen_ || done()) return;
        seen_ = inits.size();
        opened.push_back(static_cast<ui::MenuHandle>(inits.back().w));
        steps_[next_++](levels.front());
    }
    TestFrame& frame_;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    std::size_t seen_ = 0;
    QTimer timer_;
};

}  // namespace toolkit::testing
