/*
 * Handles what a playback frame does with keys, messages, full screen and its owner-drawn menu.
 * Keys pass through Esc handling, then the menu bar, then the base frame; messages not answered
 * here also end in the base frame. Menu drawing relies on MakeMenuOwnerDrawn having filled the
 * table of m_xpMenu. Copy-data is decoded once and handed to the derived frame's handlers.
 */
#include "playback/windows/PlaybackFrame.h"

#include "playback/windows/RewindFrameSupport.h"
#include "ui/DockBar.h"
#include "ui/Screens.h"
#include "ui/Wnd.h"

namespace playback {

bool PlaybackFrame::preTranslateMessage(ui::Msg& msg)
{
    // Esc leaves full screen, wherever in the frame it is pressed.
    if (m_bFullScreen && msg.message == ui::WM_KEYDOWN && msg.wParam == static_cast<ui::WParam>(ui::VK_ESCAPE)) {
        ToggleFullScreen(1);
        return true;
    }
    if (m_menuBar.TranslateFrameMessage(msg))
        return true;
    return CAutoHideFrame::preTranslateMessage(msg);
}

ui::LResult PlaybackFrame::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_GETMINMAXINFO:
        if (auto* info = reinterpret_cast<ui::MinMaxInfo*>(l))
            LimitFrameSize(*info);
        break;
    case ui::WM_MEASUREITEM:
        // Control ID 0 marks a menu; an item without a table entry falls through to the base
        // frame.
        if (w == 0 && m_xpMenu.MeasureItem(*reinterpret_cast<ui::MeasureItemInfo*>(l)))
            return 1;
        break;
    case ui::WM_DRAWITEM:
        if (w == 0 && m_xpMenu.DrawItem(*reinterpret_cast<ui::DrawItemInfo*>(l)))
            return 1;
        break;
    case ui::WM_MENUCHAR:
        if (const ui::Menu* level = ui::Menu::fromHandle(static_cast<ui::MenuHandle>(l)))
            if (const ui::LResult r = m_xpMenu.MenuChar(QChar(static_cast<char16_t>(ui::loWord(w))), *level))
                return r;
        break;
    case ui::WM_COPYDATA:
        OnCopyData(reinterpret_cast<const ui::CopyData*>(l));
        return 0;
    case kPlayMappedFileMessage:
        return PlayerView().sendMessage(message, w, l);
    default:
        break;
    }
    return CAutoHideFrame::windowProc(message, w, l);
}

void PlaybackFrame::OnCopyData(const ui::CopyData* data)
{
    if (!data)
        return;
    const CopyDataCommand command = DecodeCopyData(data->dwData, data->lpData, data->cbData);
    switch (command.kind) {
    case CopyDataCommand::kPreset:
        OnPreset(command.preset);
        break;
    case CopyDataCommand::kClientId:
        OnClientId(command.clientId);
        break;
    case CopyDataCommand::kIgnored:
        break;
    }
}

void PlaybackFrame::ToggleFullScreen(int leaveOnly)
{
    if (m_bFullScreen) {
        m_bFullScreen = false;
        ui::setFullScreen(handle(), false);
        for (ui::ControlBar* bar : m_fullScreenHidden)
            showControlBar(bar, true, false);
        // Emptied so that the next full screen records only the bars visible at that time; bars
        // hidden beforehand are not brought back.
        m_fullScreenHidden.clear();
    } else if (!leaveOnly) {
        // The view alone covers the screen: the desktop's full screen for
        // the frame, its bars (the menu, the docked pages) hidden until it
        // ends.
        m_savedRect = getWindowRect();
        m_bFullScreen = true;
        // The bars are collected before the first is hidden, so that hiding one cannot affect the
        // walk or the visibility test of the next. Floating bars, dock bars and auto-hide bars are
        // left alone.
        for (ui::ControlBar* bar : controlBars())
            if (bar->isWindowVisible() && !bar->isFloating() && !dynamic_cast<ui::DockBar*>(bar) &&
                !dynamic_cast<CAutoHideBar*>(bar))
                m_fullScreenHidden.push_back(bar);
        for (ui::ControlBar* bar : m_fullScreenHidden)
            showControlBar(bar, false, false);
        ui::setFullScreen(handle(), true);
    } else {
        // Asked only to leave while not in full screen: nothing changed, so no new layout.
        return;
    }
    recalcLayout();
}

void PlaybackFrame::OnTopmost()
{
    // The flag still holds the old state here, so it is flipped afterwards. The zero position and
    // size are ignored because of the two flags.
    setWindowPos(m_bTopmost ? ui::HWND_NOTOPMOST : ui::HWND_TOPMOST, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE);
    m_bTopmost = !m_bTopmost;
}

void PlaybackFrame::MakeMenuOwnerDrawn()
{
    SetMenuLook(&m_measureDc);
    // The menu is borrowed from the menu bar, which must already hold one, since it is
    // dereferenced next. The bar sets up its items after the conversion, which changes their
    // flags, IDs and data.
    m_xpMenu.Attach(m_menuBar.GetMenu());
    m_xpMenu.MakeOwnerDraw(*m_menuBar.GetMenu());
    m_menuBar.InitItems();
    m_menuBar.RefreshBar();
}

}  // namespace playback
