#pragma once
// A tab window: a strip of slanted tabs at the top (or bottom) over the
// page windows, of which only the active one shows, and two small buttons
// at the strip's right end that ask the main window to open or to close
// all video. It tells the main window of tab clicks (0x4CA: the active
// index before, the clicked index), of the buttons (0x4CD open all, 0x4CE
// close all, on a release over the button) and of removed tabs (0x428,
// the tab's window). The page windows belong to the caller. GUI thread only.

#include <QString>
#include <memory>
#include <vector>

#include "toolkit/CToolButton.h"
#include "ui/Dc.h"
#include "ui/ToolTipCtrl.h"
#include "ui/Wnd.h"

class CGuiTabWnd : public ui::Wnd {
public:
    static constexpr const char* kClassName = "TarvoTabWnd";
    static constexpr ui::MsgId kTabClicked = 0x4CA;
    static constexpr ui::MsgId kOpenAllVideo = 0x4CD;
    static constexpr ui::MsgId kCloseAllVideo = 0x4CE;
    static constexpr ui::MsgId kTabDeleted = 0x428;
    static constexpr int kStripHeight = 21;
    static constexpr int kButtonRoom = 47;  // the strip's right end, where the buttons lie

    struct Tab {
        ui::WindowHandle wnd = ui::WindowHandle::None;
        QString caption;
        int image = -1;
        ui::Rect rect;  // where the tab is hit (client coordinates)
    };

    CGuiTabWnd();
    ~CGuiTabWnd() override;

    virtual const char* GetRuntimeClassName() const { return "CGuiTabWnd"; }

    virtual bool Create(std::uint32_t style, const ui::Rect& rect, ui::WindowHandle parent, int id);
    // Adds a tab for the window at the position (clipped to the count).
    void InsertTab(ui::WindowHandle wnd, const QString& caption, int image = -1, int position = 0x7FFFFFFF);
    void DeleteTab(ui::WindowHandle wnd);
    bool HasTab(ui::WindowHandle wnd) const;
    void SetActiveTab(ui::WindowHandle wnd);
    void SetActiveTabIndex(int index);
    void SetTabTitle(int index, const QString& text);
    int GetTabCount() const { return static_cast<int>(m_arrTabs.size()); }
    int GetActiveIndex() const { return m_nActive; }
    const Tab* GetTab(int index) const;
    // Places the page windows under the strip and lays the tabs out.
    void RecalLayout();

    virtual void DrawTabs(ui::Dc& dc);
    virtual void AdjustTabs();
    virtual void OnCloseAllVideo();
    virtual void OnOpenAllVideo();

    bool preTranslateMessage(ui::Msg& msg) override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

    std::vector<std::unique_ptr<Tab>> m_arrTabs;
    int m_nActive = -1;
    ui::Size m_sizeImage{15, 15};
    ui::Rect m_rcClient;
    ui::Rect m_rcTabs;
    bool m_bTabsAtBottom = false;
    bool m_bShowButtons = true;
    bool m_bTitleParent = true;
    ui::ToolTipCtrl m_toolTip;
    ui::LogFont m_fontNormal;
    ui::LogFont m_fontBold;
    CToolButton m_btn[3];  // the first is never shown
    bool m_bTabClicked = false;

private:
    int indexOf(ui::WindowHandle wnd) const;
    void activate(int index);
    void placeButtons();
    void onButtonDown(ui::Point p);
    void onMouseMove(ui::Point p);
    void onButtonUp(ui::Point p);
    void onLeftButtonDown(ui::Point p);
    void paint();
    ui::Rect stripRect() const;
};
