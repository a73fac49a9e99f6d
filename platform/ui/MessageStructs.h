#pragma once
// Records that messages carry by address in lParam. Each is valid only
// while the receiver handles the message.

#include <QString>
#include <cstdint>
#include <string_view>

#include "ui/Codes.h"
#include "ui/UiTypes.h"

namespace ui {

class Dc;

// WM_CREATE / WM_NCCREATE.
struct CreateInfo {
    void* createParams = nullptr;
    WindowHandle parent = WindowHandle::None;
    int id = 0;
    Rect rect;  // parent-client coordinates for children, screen for top-levels
    std::uint32_t style = 0;
    std::string_view className;   // UTF-8
    std::string_view windowName;  // UTF-8
};

// WM_WINDOWPOSCHANGING / WM_WINDOWPOSCHANGED; the receiver of CHANGING may
// alter position, size and flags.
struct WindowPos {
    WindowHandle hwnd = WindowHandle::None;
    WindowHandle insertAfter = WindowHandle::None;
    int x = 0, y = 0, cx = 0, cy = 0;
    unsigned flags = 0;
};

// WM_NCCALCSIZE with wParam TRUE: rgrc[0] holds the window rectangle in
// parent-client coordinates and receives the client rectangle.
struct NcCalcSizeParams {
    Rect rgrc[3];
    WindowPos* pos = nullptr;
};

struct MinMaxInfo {
    Point reserved;
    Point maxSize;
    Point maxPosition;
    Point minTrackSize;
    Point maxTrackSize;
};

// WM_SIZEPARENT: a frame lays out its bars. Each bar takes its part from
// rect (the frame's client coordinates) on its side, adds its size to
// total and moves itself there, unless query asks only for the sizes.
struct SizeParentParams {
    Rect rect;
    Size total;
    bool stretch = true;  // bars span the whole side
    bool query = false;
};

// What setScrollInfo sets and getScrollInfo reads, by the SIF_* mask. The
// position runs from min to max - (page - 1) when a page is set.
struct ScrollInfo {
    unsigned mask = SIF_ALL;
    int min = 0;
    int max = 0;
    unsigned page = 0;
    int pos = 0;
    int trackPos = 0;  // while the thumb is dragged; read only
};

// Header of every WM_NOTIFY record.
struct NotifyHeader {
    WindowHandle hwndFrom = WindowHandle::None;
    std::uintptr_t idFrom = 0;
    int code = 0;
};

struct DrawItemInfo {
    unsigned ctlType = 0;
    unsigned ctlId = 0;
    unsigned itemId = 0;
    unsigned itemAction = 0;
    unsigned itemState = 0;
    WindowHandle hwndItem = WindowHandle::None;  // or the menu handle for ODT_MENU
    Dc* dc = nullptr;
    Rect rcItem;
    std::uintptr_t itemData = 0;
};

struct MeasureItemInfo {
    unsigned ctlType = 0;
    unsigned ctlId = 0;
    unsigned itemId = 0;
    unsigned itemWidth = 0;
    unsigned itemHeight = 0;
    std::uintptr_t itemData = 0;
};

// WM_COPYDATA: wParam is the sender's window, lParam points here.
struct CopyData {
    std::uintptr_t dwData = 0;
    std::uint32_t cbData = 0;
    const void* lpData = nullptr;
};

// List-view notifications (LVN_ITEMCHANGED, LVN_COLUMNCLICK, NM_CLICK, ...).
struct NmListView {
    NotifyHeader hdr;
    int iItem = -1;
    int iSubItem = 0;
    unsigned uNewState = 0;
    unsigned uOldState = 0;
    unsigned uChanged = 0;
    Point ptAction;
    std::uintptr_t lParam = 0;  // the item's data
};

// HDN_* of a list view's header, reported by the list view.
struct NmHeader {
    NotifyHeader hdr;
    int iItem = -1;   // the column
    int iButton = 0;  // 0 the left mouse button
};

// Tree-view notifications; items are the tree's opaque item values.
struct NmTreeView {
    NotifyHeader hdr;
    unsigned action = 0;
    std::uintptr_t itemOld = 0;
    std::uintptr_t itemNew = 0;
    std::uintptr_t itemNewData = 0;
    Point ptDrag;
};

// TVN_BEGINLABELEDIT and TVN_ENDLABELEDIT of a tree view: the item and, at
// the end, the edit's text and whether the edit was cancelled (Esc). The
// tree does not change the item's text itself.
struct NmTvDispInfo {
    NotifyHeader hdr;
    std::uintptr_t item = 0;
    std::uintptr_t lParam = 0;  // the item's data
    QString text;
    bool cancelled = false;
};

// NM_CUSTOMDRAW of tree and list views. The stage says what is about to be
// (or was) drawn: the control (CDDS_PREPAINT), an item (CDDS_ITEMPREPAINT),
// a sub-item of a list row (CDDS_ITEMPREPAINT | CDDS_SUBITEM). The receiver
// may draw with dc and answers CDRF_* flags.
struct NmCustomDraw {
    NotifyHeader hdr;
    unsigned drawStage = 0;
    Dc* dc = nullptr;
    Rect rc;                        // control client coordinates
    std::uintptr_t itemSpec = 0;    // tree: the item; list: the row
    unsigned itemState = 0;         // CDIS_*
    std::uintptr_t itemlParam = 0;  // the item's data
};

// At item stages the receiver may set the item's colours; CLR_DEFAULT keeps
// the control's own.
struct NmTvCustomDraw {
    NmCustomDraw nmcd;
    ColorRef clrText = CLR_DEFAULT;
    ColorRef clrTextBk = CLR_DEFAULT;
    int iLevel = 0;  // depth of the item, 0 at the top
};

struct NmLvCustomDraw {
    NmCustomDraw nmcd;
    ColorRef clrText = CLR_DEFAULT;
    ColorRef clrTextBk = CLR_DEFAULT;
    int iSubItem = 0;
};

// The message being dispatched (see currentMessage()).
struct Msg {
    WindowHandle hwnd = WindowHandle::None;
    MsgId message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    std::uint32_t timeMs = 0;
    Point pt;  // screen position of the pointer when the message was made
};

}  // namespace ui
