#pragma once
// Message numbers with the values the suite's windows exchange. The
// numbering follows the Windows message space so that numbers stored in
// the suite's data and sent between its programs keep their meaning.

#include <string_view>

#include "ui/UiTypes.h"

namespace ui {

inline constexpr MsgId WM_NULL = 0x0000;
inline constexpr MsgId WM_CREATE = 0x0001;
inline constexpr MsgId WM_DESTROY = 0x0002;
inline constexpr MsgId WM_MOVE = 0x0003;
inline constexpr MsgId WM_SIZE = 0x0005;
inline constexpr MsgId WM_ACTIVATE = 0x0006;
inline constexpr MsgId WM_SETFOCUS = 0x0007;
inline constexpr MsgId WM_KILLFOCUS = 0x0008;
inline constexpr MsgId WM_ENABLE = 0x000A;
inline constexpr MsgId WM_SETREDRAW = 0x000B;
inline constexpr MsgId WM_SETTEXT = 0x000C;
inline constexpr MsgId WM_GETTEXT = 0x000D;
inline constexpr MsgId WM_GETTEXTLENGTH = 0x000E;
inline constexpr MsgId WM_PAINT = 0x000F;
inline constexpr MsgId WM_CLOSE = 0x0010;
inline constexpr MsgId WM_QUIT = 0x0012;
inline constexpr MsgId WM_QUERYOPEN = 0x0013;
inline constexpr MsgId WM_ERASEBKGND = 0x0014;
// Sent to top-level windows (and passed on to whoever hooks them) when the
// system colours or the desktop's settings (fonts, metrics) change.
inline constexpr MsgId WM_SYSCOLORCHANGE = 0x0015;
inline constexpr MsgId WM_SHOWWINDOW = 0x0018;
inline constexpr MsgId WM_SETTINGCHANGE = 0x001A;
inline constexpr MsgId WM_SETCURSOR = 0x0020;
inline constexpr MsgId WM_MOUSEACTIVATE = 0x0021;
inline constexpr MsgId WM_GETMINMAXINFO = 0x0024;
inline constexpr MsgId WM_DRAWITEM = 0x002B;
inline constexpr MsgId WM_MEASUREITEM = 0x002C;
inline constexpr MsgId WM_SETFONT = 0x0030;
inline constexpr MsgId WM_GETFONT = 0x0031;
inline constexpr MsgId WM_WINDOWPOSCHANGING = 0x0046;
inline constexpr MsgId WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr MsgId WM_COPYDATA = 0x004A;
inline constexpr MsgId WM_NOTIFY = 0x004E;
inline constexpr MsgId WM_NCCREATE = 0x0081;
inline constexpr MsgId WM_NCDESTROY = 0x0082;
inline constexpr MsgId WM_NCCALCSIZE = 0x0083;
inline constexpr MsgId WM_NCHITTEST = 0x0084;
inline constexpr MsgId WM_NCPAINT = 0x0085;
inline constexpr MsgId WM_NCACTIVATE = 0x0086;
inline constexpr MsgId WM_NCMOUSEMOVE = 0x00A0;
inline constexpr MsgId WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr MsgId WM_NCLBUTTONUP = 0x00A2;
inline constexpr MsgId WM_NCLBUTTONDBLCLK = 0x00A3;
inline constexpr MsgId WM_NCRBUTTONDOWN = 0x00A4;
inline constexpr MsgId WM_NCRBUTTONUP = 0x00A5;
inline constexpr MsgId WM_NCRBUTTONDBLCLK = 0x00A6;
inline constexpr MsgId WM_NCMBUTTONDOWN = 0x00A7;
inline constexpr MsgId WM_NCMBUTTONUP = 0x00A8;
inline constexpr MsgId WM_NCMBUTTONDBLCLK = 0x00A9;
inline constexpr MsgId WM_KEYDOWN = 0x0100;
inline constexpr MsgId WM_KEYUP = 0x0101;
inline constexpr MsgId WM_CHAR = 0x0102;
inline constexpr MsgId WM_SYSKEYDOWN = 0x0104;
inline constexpr MsgId WM_SYSKEYUP = 0x0105;
inline constexpr MsgId WM_SYSCHAR = 0x0106;
inline constexpr MsgId WM_INITDIALOG = 0x0110;
inline constexpr MsgId WM_COMMAND = 0x0111;
inline constexpr MsgId WM_SYSCOMMAND = 0x0112;
inline constexpr MsgId WM_TIMER = 0x0113;
inline constexpr MsgId WM_HSCROLL = 0x0114;
inline constexpr MsgId WM_VSCROLL = 0x0115;
inline constexpr MsgId WM_INITMENUPOPUP = 0x0117;
inline constexpr MsgId WM_MENUSELECT = 0x011F;
inline constexpr MsgId WM_MENUCHAR = 0x0120;
// Sent to the parent before a control paints (to a dialog itself for its own
// background): wParam the Dc, lParam the control; the answer is a brush
// handle (GdiObjects.h), 0 for the default look. The parent's default
// processing offers it to the control as a reflection.
inline constexpr MsgId WM_CTLCOLOREDIT = 0x0133;
inline constexpr MsgId WM_CTLCOLORLISTBOX = 0x0134;
inline constexpr MsgId WM_CTLCOLORBTN = 0x0135;
inline constexpr MsgId WM_CTLCOLORDLG = 0x0136;
inline constexpr MsgId WM_CTLCOLORSTATIC = 0x0138;
inline constexpr MsgId WM_MOUSEMOVE = 0x0200;
inline constexpr MsgId WM_LBUTTONDOWN = 0x0201;
inline constexpr MsgId WM_LBUTTONUP = 0x0202;
inline constexpr MsgId WM_LBUTTONDBLCLK = 0x0203;
inline constexpr MsgId WM_RBUTTONDOWN = 0x0204;
inline constexpr MsgId WM_RBUTTONUP = 0x0205;
inline constexpr MsgId WM_RBUTTONDBLCLK = 0x0206;
inline constexpr MsgId WM_MBUTTONDOWN = 0x0207;
inline constexpr MsgId WM_MBUTTONUP = 0x0208;
inline constexpr MsgId WM_MBUTTONDBLCLK = 0x0209;
inline constexpr MsgId WM_MOUSEWHEEL = 0x020A;
inline constexpr MsgId WM_SIZING = 0x0214;
inline constexpr MsgId WM_CAPTURECHANGED = 0x0215;
inline constexpr MsgId WM_MOVING = 0x0216;
inline constexpr MsgId WM_ENTERSIZEMOVE = 0x0231;
inline constexpr MsgId WM_EXITSIZEMOVE = 0x0232;
inline constexpr MsgId WM_DROPFILES = 0x0233;
inline constexpr MsgId WM_MOUSEHOVER = 0x02A1;
inline constexpr MsgId WM_MOUSELEAVE = 0x02A3;
inline constexpr MsgId WM_CANCELMODE = 0x001F;
inline constexpr MsgId WM_SIZEPARENT = 0x0361;
inline constexpr MsgId WM_IDLEUPDATECMDUI = 0x0363;
inline constexpr MsgId WM_USER = 0x0400;
// A dialog's default button: the answer is its control ID in the low word
// and DC_HASDEFID in the high word; a dialog without one answers 0.
inline constexpr MsgId DM_GETDEFID = WM_USER + 0;
inline constexpr std::uint16_t DC_HASDEFID = 0x534B;
// Messages of the standard controls that their base procedure answers.
inline constexpr MsgId EM_SETREADONLY = 0x00CF;  // wParam: non-zero makes the edit read-only
inline constexpr MsgId BM_GETCHECK = 0x00F0;     // BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE
inline constexpr MsgId BM_SETCHECK = 0x00F1;     // wParam: the BST_ state
inline constexpr WParam BST_UNCHECKED = 0;
inline constexpr WParam BST_CHECKED = 1;
inline constexpr WParam BST_INDETERMINATE = 2;
inline constexpr MsgId CB_SELECTSTRING = 0x014D;  // also what a drop-down list tells its owner of a picked row
// A control's own notification handed back to it first (reflection):
// WM_REFLECT_BASE + WM_COMMAND, + WM_NOTIFY, + WM_DRAWITEM. A non-zero
// result means the control handled it and the parent does not see it.
inline constexpr MsgId WM_REFLECT_BASE = 0x2000;
inline constexpr MsgId WM_APP = 0x8000;

// First and last number handed out by registerWindowMessage.
inline constexpr MsgId kRegisteredMessageFirst = 0xC000;
inline constexpr MsgId kRegisteredMessageLast = 0xFFFF;

// The same name gives the same number for the life of the process; names
// compare case-insensitively. 0 once the range is used up. Any thread.
MsgId registerWindowMessage(std::string_view name);

}  // namespace ui
