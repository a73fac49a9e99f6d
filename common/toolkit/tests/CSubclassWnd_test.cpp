/*
 * Hooks a test window with one or two objects and checks who sees a message, in which order, and
 * what remains after unhooking. All hooks of a window share one installed procedure; a map leads
 * from the window to its newest hook, and `m_pNextHook` leads on to the older one. `HookWindow`
 * with a handle hooks, and with `None` unhooks. Hooks and window write into one shared trace, so
 * its order is the order of delivery.
 */
#include "toolkit/CSubclassWnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/Dispatcher.h"
#include "ui/testing/MessageLog.h"

using ui::testing::MessageLog;

namespace {

constexpr ui::MsgId kProbe = ui::WM_USER + 1;

class TraceHook : public CSubclassWnd {
public:
    TraceHook(std::vector<std::string>& t, std::string n) : trace(t), name(std::move(n)) {}
    ui::LResult WindowProc(ui::MsgId msg, ui::WParam wp, ui::LParam lp) override
    {
        if (msg == kProbe) {
            trace.push_back(name);
            seenCurrent = ui::currentMessage().message == kProbe && ui::currentMessage().wParam == wp;
        }
        if (msg == ui::WM_NCDESTROY) trace.push_back(name + " saw NCDESTROY");
        // The base class passes the message on to the older hook and at last to the window.
        // Without this call the trace would end at this hook.
        return CSubclassWnd::WindowProc(msg, wp, lp);
    }
    // A reference to the fixture's vector, which outlives the hooks because they are locals of the
    // tests.
    std::vector<std::string>& trace;
    std::string name;
    bool seenCurrent = false;
};

struct CSubclassWndTest : ::testing::Test {
    void SetUp() override
    {
        wnd.handler = [this](ui::MsgId m, ui::WParam, ui::LParam, ui::LResult&) {
            if (m == kProbe) trace.push_back("window");
            return false;
        };
        ASSERT_TRUE(wnd.create("T", "", 0, ui::Rect{0, 0, 10, 10}, ui::WindowHandle::None));
        // Read before anything is hooked, so the tests can tell whether the window got its own
        // procedure back.
        own = ui::WindowRegistry::instance().proc(wnd.handle());
    }
    std::vector<std::string> trace;
    MessageLog wnd;
    ui::WndProcPtr own;
};

TEST_F(CSubclassWndTest, NewerHookSeesMessagesFirstThenOlderThenWindow)
{
    TraceHook older(trace, "older"), newer(trace, "newer");
    EXPECT_EQ(older.HookWindow(wnd.handle()), 1);
    EXPECT_EQ(newer.HookWindow(wnd.handle()), 1);
    EXPECT_EQ(ui::WindowRegistry::instance().proc(wnd.handle()), SubclassWndProcPtr());
    EXPECT_EQ(older.m_pfnPrevProc, own);
    // The newer hook also keeps the window's own procedure, not the shared one that was already
    // installed. That is why whichever hook goes last can restore it.
    EXPECT_EQ(newer.m_pfnPrevProc, own);
    EXPECT_EQ(newer.m_pNextHook, &older);
    wnd.sendMessage(kProbe, 7, 0);
    EXPECT_EQ(trace, (std::vector<std::string>{"newer", "older", "window"}));
    EXPECT_TRUE(newer.seenCurrent);
}

TEST_F(CSubclassWndTest, RemovingHooksKeepsTheChainAndRestoresTheOwnProcedure)
{
    TraceHook older(trace, "older"), newer(trace, "newer");
    older.HookWindow(wnd.handle());
    newer.HookWindow(wnd.handle());
    older.HookWindow(ui::WindowHandle::None);  // the older one goes
    EXPECT_EQ(CSubclassWndMap::GetHookMap().Lookup(wnd.handle()), &newer);
    EXPECT_EQ(newer.m_pNextHook, nullptr);
    EXPECT_EQ(ui::WindowRegistry::instance().proc(wnd.handle()), SubclassWndProcPtr());
    // Hooking again puts this object at the head, in front of `newer`, so the lookup after the
    // next removal has to find it.
    older.HookWindow(wnd.handle());
    newer.HookWindow(ui::WindowHandle::None);  // now the newer one goes
    EXPECT_EQ(CSubclassWndMap::GetHookMap().Lookup(wnd.handle()), &older);
    older.HookWindow(ui::WindowHandle::None);  // the last one
    EXPECT_FALSE(CSubclassWndMap::GetHookMap().Contains(wnd.handle()));
    EXPECT_EQ(ui::WindowRegistry::instance().proc(wnd.handle()), own);
    EXPECT_EQ(older.m_pfnPrevProc, nullptr);
}

TEST_F(CSubclassWndTest, DestroyingTheWindowUnhooksAllAndOnlyTheWindowSeesNcDestroy)
{
    TraceHook a(trace, "a"), b(trace, "b");
    a.HookWindow(wnd.handle());
    b.HookWindow(wnd.handle());
    // Copied while the window lives, because the map is asked about this handle after the
    // destruction.
    const ui::WindowHandle h = wnd.handle();
    wnd.destroyWindow();
    EXPECT_EQ(a.m_hWnd, ui::WindowHandle::None);
    EXPECT_EQ(b.m_hWnd, ui::WindowHandle::None);
    EXPECT_EQ(a.m_pfnPrevProc, nullptr);
    EXPECT_EQ(b.m_pfnPrevProc, nullptr);
    EXPECT_FALSE(CSubclassWndMap::GetHookMap().Contains(h));
    EXPECT_EQ(wnd.only(ui::WM_NCDESTROY).size(), 1u);
    // A hook that got the message would have left "saw NCDESTROY" in the trace.
    for (const std::string& t : trace) EXPECT_EQ(t.find("NCDESTROY"), std::string::npos) << t;
}

TEST_F(CSubclassWndTest, DeletingAHookedObjectUnhooksItAndUnhookedObjectsChangeNothing)
{
    {
        TraceHook temporary(trace, "temporary");
        temporary.HookWindow(wnd.handle());
    }
    EXPECT_FALSE(CSubclassWndMap::GetHookMap().Contains(wnd.handle()));
    EXPECT_EQ(ui::WindowRegistry::instance().proc(wnd.handle()), own);
    TraceHook idle(trace, "idle");
    // Unhooking an object that was never hooked still reports 1 and leaves the window's procedure
    // alone.
    EXPECT_EQ(idle.HookWindow(ui::WindowHandle::None), 1);
    EXPECT_EQ(ui::WindowRegistry::instance().proc(wnd.handle()), own);
    wnd.sendMessage(kProbe);
    EXPECT_EQ(trace, std::vector<std::string>{"window"});
}

}  // namespace
