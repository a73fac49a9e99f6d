#pragma once
// Parameter codes carried by the layer's messages: hit-test results, mouse
// and key states, virtual keys, window styles, show and position flags,
// notifications, owner-draw states and message-box flags. Values follow the
// Windows numbering the suite's code computes with.

#include <cstdint>

#include "ui/UiTypes.h"

namespace ui {

// WM_NCHITTEST results.
inline constexpr LResult HTERROR = -2;
inline constexpr LResult HTTRANSPARENT = -1;
inline constexpr LResult HTNOWHERE = 0;
inline constexpr LResult HTCLIENT = 1;
inline constexpr LResult HTCAPTION = 2;
inline constexpr LResult HTSYSMENU = 3;
inline constexpr LResult HTMENU = 5;
inline constexpr LResult HTHSCROLL = 6;
inline constexpr LResult HTVSCROLL = 7;
inline constexpr LResult HTMINBUTTON = 8;
inline constexpr LResult HTMAXBUTTON = 9;
inline constexpr LResult HTLEFT = 10;
inline constexpr LResult HTRIGHT = 11;
inline constexpr LResult HTTOP = 12;
inline constexpr LResult HTTOPLEFT = 13;
inline constexpr LResult HTTOPRIGHT = 14;
inline constexpr LResult HTBOTTOM = 15;
inline constexpr LResult HTBOTTOMLEFT = 16;
inline constexpr LResult HTBOTTOMRIGHT = 17;
inline constexpr LResult HTBORDER = 18;
inline constexpr LResult HTCLOSE = 20;

// Mouse key state in wParam of the client mouse messages.
inline constexpr WParam MK_LBUTTON = 0x0001;
inline constexpr WParam MK_RBUTTON = 0x0002;
inline constexpr WParam MK_SHIFT = 0x0004;
inline constexpr WParam MK_CONTROL = 0x0008;
inline constexpr WParam MK_MBUTTON = 0x0010;

// WM_SIZE kinds.
inline constexpr WParam SIZE_RESTORED = 0;
inline constexpr WParam SIZE_MINIMIZED = 1;
inline constexpr WParam SIZE_MAXIMIZED = 2;

// Key-message lParam bits.
inline constexpr LParam KF_EXTENDED = 0x0100;
inline constexpr LParam KF_ALTDOWN = 0x2000;
inline constexpr LParam KF_REPEAT = 0x4000;
inline constexpr LParam KF_UP = 0x8000;

// Virtual keys.
inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_RBUTTON = 0x02;
inline constexpr int VK_CANCEL = 0x03;
inline constexpr int VK_MBUTTON = 0x04;
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_CLEAR = 0x0C;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;
inline constexpr int VK_PAUSE = 0x13;
inline constexpr int VK_CAPITAL = 0x14;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_PRIOR = 0x21;
inline constexpr int VK_NEXT = 0x22;
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_SNAPSHOT = 0x2C;
inline constexpr int VK_INSERT = 0x2D;
inline constexpr int VK_DELETE = 0x2E;
inline constexpr int VK_NUMPAD0 = 0x60;
inline constexpr int VK_MULTIPLY = 0x6A;
inline constexpr int VK_ADD = 0x6B;
inline constexpr int VK_SEPARATOR = 0x6C;
inline constexpr int VK_SUBTRACT = 0x6D;
inline constexpr int VK_DECIMAL = 0x6E;
inline constexpr int VK_DIVIDE = 0x6F;
inline constexpr int VK_F1 = 0x70;
inline constexpr int VK_F10 = 0x79;
inline constexpr int VK_F24 = 0x87;
inline constexpr int VK_NUMLOCK = 0x90;
inline constexpr int VK_SCROLL = 0x91;
inline constexpr int VK_OEM_1 = 0xBA;
inline constexpr int VK_OEM_PLUS = 0xBB;
inline constexpr int VK_OEM_COMMA = 0xBC;
inline constexpr int VK_OEM_MINUS = 0xBD;
inline constexpr int VK_OEM_PERIOD = 0xBE;
inline constexpr int VK_OEM_2 = 0xBF;
inline constexpr int VK_OEM_3 = 0xC0;
inline constexpr int VK_OEM_4 = 0xDB;
inline constexpr int VK_OEM_5 = 0xDC;
inline constexpr int VK_OEM_6 = 0xDD;
inline constexpr int VK_OEM_7 = 0xDE;

// Window styles.
inline constexpr std::uint32_t WS_OVERLAPPED = 0x00000000;
inline constexpr std::uint32_t WS_POPUP = 0x80000000;
inline constexpr std::uint32_t WS_CHILD = 0x40000000;
inline constexpr std::uint32_t WS_MINIMIZE = 0x20000000;
inline constexpr std::uint32_t WS_VISIBLE = 0x10000000;
inline constexpr std::uint32_t WS_DISABLED = 0x08000000;
inline constexpr std::uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr std::uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr std::uint32_t WS_MAXIMIZE = 0x01000000;
inline constexpr std::uint32_t WS_CAPTION = 0x00C00000;
inline constexpr std::uint32_t WS_BORDER = 0x00800000;
inline constexpr std::uint32_t WS_DLGFRAME = 0x00400000;
inline constexpr std::uint32_t WS_VSCROLL = 0x00200000;
inline constexpr std::uint32_t WS_HSCROLL = 0x00100000;
inline constexpr std::uint32_t WS_SYSMENU = 0x00080000;
inline constexpr std::uint32_t WS_THICKFRAME = 0x00040000;
inline constexpr std::uint32_t WS_GROUP = 0x00020000;
inline constexpr std::uint32_t WS_TABSTOP = 0x00010000;
inline constexpr std::uint32_t WS_MINIMIZEBOX = 0x00020000;
inline constexpr std::uint32_t WS_MAXIMIZEBOX = 0x00010000;
inline constexpr std::uint32_t WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// Extended window styles.
inline constexpr std::uint32_t WS_EX_TOPMOST = 0x00000008;
inline constexpr std::uint32_t WS_EX_TOOLWINDOW = 0x00000080;  // a tool window: no task-bar entry, shown without activation
inline constexpr std::uint32_t WS_EX_LAYERED = 0x00080000;     // shows the image given to updateLayeredWindow()
// Not a Windows style: the window manager draws the frames of top-level
// windows, so a top-level window that paints its own non-client area asks
// the layer for Windows' frame instead: the non-client area the style gives
// (caption, dialog frame, thick frame), its hit codes, WM_NCPAINT, and the
// window manager's move and resize on caption and edge presses.
inline constexpr std::uint32_t WS_EX_DRAWNFRAME = 0x00000800;

// Static control styles.
inline constexpr std::uint32_t SS_NOTIFY = 0x00000100;

// Styles of the standard controls as adopted dialog controls carry them.
inline constexpr std::uint32_t BS_PUSHBUTTON = 0x0000;
inline constexpr std::uint32_t BS_DEFPUSHBUTTON = 0x0001;
inline constexpr std::uint32_t BS_AUTOCHECKBOX = 0x0003;
inline constexpr std::uint32_t BS_AUTO3STATE = 0x0006;
inline constexpr std::uint32_t BS_GROUPBOX = 0x0007;
inline constexpr std::uint32_t BS_AUTORADIOBUTTON = 0x0009;
inline constexpr std::uint32_t BS_TYPEMASK = 0x000F;
inline constexpr std::uint32_t ES_MULTILINE = 0x0004;
inline constexpr std::uint32_t ES_PASSWORD = 0x0020;
inline constexpr std::uint32_t ES_AUTOHSCROLL = 0x0080;
inline constexpr std::uint32_t ES_READONLY = 0x0800;
inline constexpr std::uint32_t CBS_DROPDOWN = 0x0002;
inline constexpr std::uint32_t CBS_DROPDOWNLIST = 0x0003;
inline constexpr std::uint32_t LBS_NOTIFY = 0x0001;
inline constexpr std::uint32_t LBS_SORT = 0x0002;
inline constexpr std::uint32_t PBS_SMOOTH = 0x0001;

// Class styles.
inline constexpr std::uint32_t CS_VREDRAW = 0x0001;
inline constexpr std::uint32_t CS_HREDRAW = 0x0002;
inline constexpr std::uint32_t CS_DBLCLKS = 0x0008;

// showWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

// setWindowPos insertAfter values (never issued as window handles).
inline constexpr WindowHandle HWND_TOP = WindowHandle::None;
inline constexpr WindowHandle HWND_BOTTOM = static_cast<WindowHandle>(0xFFFFFFFD);
inline constexpr WindowHandle HWND_NOTOPMOST = static_cast<WindowHandle>(0xFFFFFFFE);
inline constexpr WindowHandle HWND_TOPMOST = static_cast<WindowHandle>(0xFFFFFFFF);

// setWindowPos flags.
inline constexpr unsigned SWP_NOSIZE = 0x0001;
inline constexpr unsigned SWP_NOMOVE = 0x0002;
inline constexpr unsigned SWP_NOZORDER = 0x0004;
inline constexpr unsigned SWP_NOREDRAW = 0x0008;
inline constexpr unsigned SWP_NOACTIVATE = 0x0010;
inline constexpr unsigned SWP_FRAMECHANGED = 0x0020;
inline constexpr unsigned SWP_SHOWWINDOW = 0x0040;
inline constexpr unsigned SWP_HIDEWINDOW = 0x0080;

// WM_SYSCOMMAND commands (the low four bits carry extra data: the WMSZ_
// edge for SC_SIZE).
inline constexpr WParam SC_SIZE = 0xF000;
inline constexpr WParam SC_MOVE = 0xF010;
inline constexpr WParam SC_MINIMIZE = 0xF020;
inline constexpr WParam SC_MAXIMIZE = 0xF030;
inline constexpr WParam SC_CLOSE = 0xF060;
inline constexpr WParam SC_RESTORE = 0xF120;

// WM_SIZING edges.
inline constexpr WParam WMSZ_LEFT = 1;
inline constexpr WParam WMSZ_RIGHT = 2;
inline constexpr WParam WMSZ_TOP = 3;
inline constexpr WParam WMSZ_TOPLEFT = 4;
inline constexpr WParam WMSZ_TOPRIGHT = 5;
inline constexpr WParam WMSZ_BOTTOM = 6;
inline constexpr WParam WMSZ_BOTTOMLEFT = 7;
inline constexpr WParam WMSZ_BOTTOMRIGHT = 8;

// WM_ACTIVATE states.
inline constexpr WParam WA_INACTIVE = 0;
inline constexpr WParam WA_ACTIVE = 1;
inline constexpr WParam WA_CLICKACTIVE = 2;

// WM_MOUSEACTIVATE results.
inline constexpr LResult MA_ACTIVATE = 1;
inline constexpr LResult MA_NOACTIVATE = 3;

// trackMouseEvent flags.
inline constexpr unsigned TME_HOVER = 0x00000001;
inline constexpr unsigned TME_LEAVE = 0x00000002;
inline constexpr unsigned TME_CANCEL = 0x80000000;

// Background modes of a drawing context.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// Control-bar styles: the bar style word of a ControlBar (CBRS_ALL), kept
// apart from its window style.
inline constexpr std::uint32_t CBRS_NOALIGN = 0x00000000;
inline constexpr std::uint32_t CBRS_FLOATING = 0x00000001;
inline constexpr std::uint32_t CBRS_SIZE_FIXED = 0x00000002;
inline constexpr std::uint32_t CBRS_SIZE_DYNAMIC = 0x00000004;
inline constexpr std::uint32_t CBRS_HIDE_INPLACE = 0x00000008;
inline constexpr std::uint32_t CBRS_TOOLTIPS = 0x00000010;
inline constexpr std::uint32_t CBRS_FLYBY = 0x00000020;
inline constexpr std::uint32_t CBRS_FLOAT_MULTI = 0x00000040;
inline constexpr std::uint32_t CBRS_BORDER_3D = 0x00000080;
inline constexpr std::uint32_t CBRS_BORDER_LEFT = 0x00000100;
inline constexpr std::uint32_t CBRS_BORDER_TOP = 0x00000200;
inline constexpr std::uint32_t CBRS_BORDER_RIGHT = 0x00000400;
inline constexpr std::uint32_t CBRS_BORDER_BOTTOM = 0x00000800;
inline constexpr std::uint32_t CBRS_BORDER_ANY = 0x00000F00;
inline constexpr std::uint32_t CBRS_ALIGN_LEFT = 0x00001000;
inline constexpr std::uint32_t CBRS_ALIGN_TOP = 0x00002000;
inline constexpr std::uint32_t CBRS_ALIGN_RIGHT = 0x00004000;
inline constexpr std::uint32_t CBRS_ALIGN_BOTTOM = 0x00008000;
inline constexpr std::uint32_t CBRS_ALIGN_ANY = 0x0000F000;
inline constexpr std::uint32_t CBRS_GRIPPER = 0x00400000;
inline constexpr std::uint32_t CBRS_ALL = 0x0040FFFF;
inline constexpr std::uint32_t CBRS_ORIENT_HORZ = CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM;
inline constexpr std::uint32_t CBRS_ORIENT_VERT = CBRS_ALIGN_LEFT | CBRS_ALIGN_RIGHT;
inline constexpr std::uint32_t CBRS_ORIENT_ANY = CBRS_ORIENT_HORZ | CBRS_ORIENT_VERT;
inline constexpr std::uint32_t CBRS_LEFT = CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT;
inline constexpr std::uint32_t CBRS_TOP = CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM;
inline constexpr std::uint32_t CBRS_RIGHT = CBRS_ALIGN_RIGHT | CBRS_BORDER_LEFT;
inline constexpr std::uint32_t CBRS_BOTTOM = CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP;

// Layout modes of ControlBar::calcDynamicLayout.
inline constexpr unsigned LM_STRETCH = 0x01;   // stretch to the whole frame side
inline constexpr unsigned LM_HORZ = 0x02;      // horizontal, else vertical
inline constexpr unsigned LM_MRUWIDTH = 0x04;  // the most recently used floating width
inline constexpr unsigned LM_HORZDOCK = 0x08;  // docked at the top or bottom
inline constexpr unsigned LM_VERTDOCK = 0x10;  // docked left or right
inline constexpr unsigned LM_LENGTHY = 0x20;   // the length is a height
inline constexpr unsigned LM_COMMIT = 0x40;    // keep the result as the floating size

// Control IDs of a frame's bars and panes.
inline constexpr unsigned AFX_IDW_TOOLBAR = 0xE800;
inline constexpr unsigned AFX_IDW_STATUS_BAR = 0xE801;
inline constexpr unsigned AFX_IDW_REBAR = 0xE804;
inline constexpr unsigned AFX_IDW_DOCKBAR_TOP = 0xE81B;
inline constexpr unsigned AFX_IDW_DOCKBAR_LEFT = 0xE81C;
inline constexpr unsigned AFX_IDW_DOCKBAR_RIGHT = 0xE81D;
inline constexpr unsigned AFX_IDW_DOCKBAR_BOTTOM = 0xE81E;
inline constexpr unsigned AFX_IDW_DOCKBAR_FLOAT = 0xE81F;
inline constexpr unsigned AFX_IDW_PANE_FIRST = 0xE900;
// The pane ID that makes a stretching separator in a status bar.
inline constexpr unsigned ID_SEPARATOR = 0;

// Styles of the floating frame of docked bars (low word of its window
// style); with WS_THICKFRAME it is sized from its sides and corners.
inline constexpr std::uint32_t MFS_4THICKFRAME = 0x0200;  // sized from the four sides only
inline constexpr std::uint32_t MFS_MOVEFRAME = 0x0800;    // the frame moves the window

// Status-bar pane styles.
inline constexpr unsigned SBPS_NORMAL = 0x0000;
inline constexpr unsigned SBPS_NOBORDERS = 0x0100;
inline constexpr unsigned SBPS_POPOUT = 0x0200;
inline constexpr unsigned SBPS_DISABLED = 0x04000000;
inline constexpr unsigned SBPS_STRETCH = 0x08000000;

// Button notifications and messages.
inline constexpr int BN_CLICKED = 0;
inline constexpr int BN_DOUBLECLICKED = 5;
inline constexpr std::uint32_t SS_LEFT = 0x0000;
inline constexpr std::uint32_t SS_CENTER = 0x0001;
inline constexpr std::uint32_t SS_RIGHT = 0x0002;
inline constexpr std::uint32_t SS_NOPREFIX = 0x0080;
inline constexpr int STN_CLICKED = 0;
inline constexpr int STN_DBLCLK = 1;
inline constexpr int EN_SETFOCUS = 0x0100;
inline constexpr int EN_KILLFOCUS = 0x0200;
inline constexpr int EN_CHANGE = 0x0300;
inline constexpr int CBN_SELCHANGE = 1;
inline constexpr int CBN_DBLCLK = 2;
inline constexpr int CBN_SETFOCUS = 3;
inline constexpr int CBN_KILLFOCUS = 4;
inline constexpr int CBN_EDITCHANGE = 5;
inline constexpr int CBN_DROPDOWN = 7;
inline constexpr int LBN_SELCHANGE = 1;
inline constexpr int LBN_DBLCLK = 2;

// Owner-draw kinds, actions and states.
inline constexpr unsigned ODT_MENU = 1;
inline constexpr unsigned ODT_LISTBOX = 2;
inline constexpr unsigned ODT_COMBOBOX = 3;
inline constexpr unsigned ODT_BUTTON = 4;
inline constexpr unsigned ODT_STATIC = 5;
inline constexpr unsigned ODT_LISTVIEW = 102;
inline constexpr unsigned ODA_DRAWENTIRE = 0x0001;
inline constexpr unsigned ODA_SELECT = 0x0002;
inline constexpr unsigned ODA_FOCUS = 0x0004;
inline constexpr unsigned ODS_SELECTED = 0x0001;
inline constexpr unsigned ODS_GRAYED = 0x0002;
inline constexpr unsigned ODS_DISABLED = 0x0004;
inline constexpr unsigned ODS_CHECKED = 0x0008;
inline constexpr unsigned ODS_FOCUS = 0x0010;
inline constexpr unsigned ODS_DEFAULT = 0x0020;
inline constexpr unsigned ODS_HOTLIGHT = 0x0040;

// Message-box flags and dialog command IDs.
inline constexpr unsigned MB_OK = 0x00000000;
inline constexpr unsigned MB_OKCANCEL = 0x00000001;
inline constexpr unsigned MB_YESNOCANCEL = 0x00000003;
inline constexpr unsigned MB_YESNO = 0x00000004;
inline constexpr unsigned MB_ICONERROR = 0x00000010;
inline constexpr unsigned MB_ICONQUESTION = 0x00000020;
inline constexpr unsigned MB_ICONWARNING = 0x00000030;
inline constexpr unsigned MB_ICONINFORMATION = 0x00000040;
inline constexpr unsigned MB_TYPEMASK = 0x0000000F;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// drawText flags.
inline constexpr unsigned DT_TOP = 0x00000000;
inline constexpr unsigned DT_LEFT = 0x00000000;
inline constexpr unsigned DT_CENTER = 0x00000001;
inline constexpr unsigned DT_RIGHT = 0x00000002;
inline constexpr unsigned DT_VCENTER = 0x00000004;
inline constexpr unsigned DT_BOTTOM = 0x00000008;
inline constexpr unsigned DT_WORDBREAK = 0x00000010;
inline constexpr unsigned DT_SINGLELINE = 0x00000020;
inline constexpr unsigned DT_EXPANDTABS = 0x00000040;
inline constexpr unsigned DT_NOCLIP = 0x00000100;
inline constexpr unsigned DT_CALCRECT = 0x00000400;
inline constexpr unsigned DT_NOPREFIX = 0x00000800;
inline constexpr unsigned DT_END_ELLIPSIS = 0x00008000;
inline constexpr unsigned DT_HIDEPREFIX = 0x00100000;

// drawState content and state flags.
inline constexpr unsigned DST_TEXT = 0x0001;
inline constexpr unsigned DST_PREFIXTEXT = 0x0002;
inline constexpr unsigned DSS_NORMAL = 0x0000;
inline constexpr unsigned DSS_DISABLED = 0x0020;
inline constexpr unsigned DSS_MONO = 0x0080;

// drawEdge edges and borders.
inline constexpr unsigned BDR_RAISEDOUTER = 0x0001;
inline constexpr unsigned BDR_SUNKENOUTER = 0x0002;
inline constexpr unsigned BDR_RAISEDINNER = 0x0004;
inline constexpr unsigned BDR_SUNKENINNER = 0x0008;
inline constexpr unsigned EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
inline constexpr unsigned EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
inline constexpr unsigned EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
inline constexpr unsigned EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
inline constexpr unsigned BF_LEFT = 0x0001;
inline constexpr unsigned BF_TOP = 0x0002;
inline constexpr unsigned BF_RIGHT = 0x0004;
inline constexpr unsigned BF_BOTTOM = 0x0008;
inline constexpr unsigned BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;

// Colours with a meaning of their own.
inline constexpr ColorRef CLR_NONE = 0xFFFFFFFF;
inline constexpr ColorRef CLR_DEFAULT = 0xFF000000;

// System colour indexes for sysColor().
inline constexpr int COLOR_MENU = 4;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_MENUTEXT = 7;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_3DHILIGHT = COLOR_BTNHIGHLIGHT;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_3DLIGHT = 22;

// Menu item flags.
inline constexpr unsigned MF_STRING = 0x0000;
inline constexpr unsigned MF_BYCOMMAND = 0x0000;
inline constexpr unsigned MF_ENABLED = 0x0000;
inline constexpr unsigned MF_UNCHECKED = 0x0000;
inline constexpr unsigned MF_GRAYED = 0x0001;
inline constexpr unsigned MF_DISABLED = 0x0002;
inline constexpr unsigned MF_CHECKED = 0x0008;
inline constexpr unsigned MF_POPUP = 0x0010;
inline constexpr unsigned MF_MENUBARBREAK = 0x0020;
inline constexpr unsigned MF_MENUBREAK = 0x0040;
inline constexpr unsigned MF_HILITE = 0x0080;
inline constexpr unsigned MF_OWNERDRAW = 0x0100;
// A checked item shows the radio mark (menuRadioCheckMark()) instead of the tick.
inline constexpr unsigned MF_RADIOCHECK = 0x0200;
inline constexpr unsigned MF_BYPOSITION = 0x0400;
inline constexpr unsigned MF_SEPARATOR = 0x0800;
inline constexpr unsigned MF_DEFAULT = 0x1000;

// trackPopupMenu flags.
inline constexpr unsigned TPM_LEFTALIGN = 0x0000;
inline constexpr unsigned TPM_TOPALIGN = 0x0000;
inline constexpr unsigned TPM_RIGHTBUTTON = 0x0002;
inline constexpr unsigned TPM_CENTERALIGN = 0x0004;
inline constexpr unsigned TPM_RIGHTALIGN = 0x0008;
inline constexpr unsigned TPM_VCENTERALIGN = 0x0010;
inline constexpr unsigned TPM_BOTTOMALIGN = 0x0020;
inline constexpr unsigned TPM_NONOTIFY = 0x0080;
inline constexpr unsigned TPM_RETURNCMD = 0x0100;

// WM_MENUCHAR results (high word).
inline constexpr LResult MNC_IGNORE = 0;
inline constexpr LResult MNC_CLOSE = 1;
inline constexpr LResult MNC_EXECUTE = 2;
inline constexpr LResult MNC_SELECT = 3;

// Common-control notifications (WM_NOTIFY codes, Unicode forms).
inline constexpr int NM_CLICK = -2;
inline constexpr int NM_DBLCLK = -3;
inline constexpr int NM_RCLICK = -5;
inline constexpr int NM_CUSTOMDRAW = -12;
inline constexpr int LVN_ITEMCHANGED = -101;
inline constexpr int LVN_DELETEITEM = -103;
inline constexpr int LVN_COLUMNCLICK = -108;
inline constexpr int LVN_BEGINDRAG = -109;
inline constexpr int LVN_BEGINRDRAG = -111;
inline constexpr int TVN_SELCHANGED = -451;
inline constexpr int TVN_ITEMEXPANDING = -454;
inline constexpr int TVN_BEGINDRAG = -456;
inline constexpr int TVN_BEGINRDRAG = -457;
inline constexpr int TVN_BEGINLABELEDIT = -459;  // NmTvDispInfo; non-zero: no editing
inline constexpr int TVN_ENDLABELEDIT = -460;    // NmTvDispInfo with the edit's text
inline constexpr int HDN_BEGINTRACK = -326;      // NmHeader; non-zero: the column keeps its width

// Custom-draw stages (NmCustomDraw::drawStage), answers and item states.
inline constexpr unsigned CDDS_PREPAINT = 0x00001;
inline constexpr unsigned CDDS_POSTPAINT = 0x00002;
inline constexpr unsigned CDDS_ITEM = 0x10000;
inline constexpr unsigned CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
inline constexpr unsigned CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT;
inline constexpr unsigned CDDS_SUBITEM = 0x20000;
inline constexpr LResult CDRF_DODEFAULT = 0x00;
inline constexpr LResult CDRF_NEWFONT = 0x02;      // the font selected into the context is used
inline constexpr LResult CDRF_SKIPDEFAULT = 0x04;  // the receiver drew it; nothing more
inline constexpr LResult CDRF_NOTIFYPOSTPAINT = 0x10;
inline constexpr LResult CDRF_NOTIFYITEMDRAW = 0x20;
inline constexpr LResult CDRF_NOTIFYSUBITEMDRAW = 0x20;
inline constexpr unsigned CDIS_SELECTED = 0x0001;
inline constexpr unsigned CDIS_DISABLED = 0x0004;
inline constexpr unsigned CDIS_CHECKED = 0x0008;
inline constexpr unsigned CDIS_FOCUS = 0x0010;
inline constexpr unsigned CDIS_HOT = 0x0040;

// Tree-view styles, item states, image lists and hit-test results.
inline constexpr std::uint32_t TVS_HASBUTTONS = 0x0001;
inline constexpr std::uint32_t TVS_HASLINES = 0x0002;
inline constexpr std::uint32_t TVS_LINESATROOT = 0x0004;
inline constexpr std::uint32_t TVS_EDITLABELS = 0x0008;
inline constexpr std::uint32_t TVS_DISABLEDRAGDROP = 0x0010;
inline constexpr std::uint32_t TVS_SHOWSELALWAYS = 0x0020;
inline constexpr std::uint32_t TVS_NOTOOLTIPS = 0x0080;
inline constexpr std::uint32_t TVS_CHECKBOXES = 0x0100;
inline constexpr std::uint32_t TVS_TRACKSELECT = 0x0200;
inline constexpr std::uint32_t TVS_SINGLEEXPAND = 0x0400;
inline constexpr std::uint32_t TVS_FULLROWSELECT = 0x1000;
inline constexpr unsigned TVIS_SELECTED = 0x0002;
inline constexpr unsigned TVIS_CUT = 0x0004;
inline constexpr unsigned TVIS_DROPHILITED = 0x0008;
inline constexpr unsigned TVIS_BOLD = 0x0010;
inline constexpr unsigned TVIS_EXPANDED = 0x0020;
inline constexpr unsigned TVIS_OVERLAYMASK = 0x0F00;
inline constexpr unsigned TVIS_STATEIMAGEMASK = 0xF000;
inline constexpr int TVSIL_NORMAL = 0;
inline constexpr int TVSIL_STATE = 2;
inline constexpr unsigned TVHT_NOWHERE = 0x0001;
inline constexpr unsigned TVHT_ONITEMICON = 0x0002;
inline constexpr unsigned TVHT_ONITEMLABEL = 0x0004;
inline constexpr unsigned TVHT_ONITEMINDENT = 0x0008;
inline constexpr unsigned TVHT_ONITEMBUTTON = 0x0010;
inline constexpr unsigned TVHT_ONITEMRIGHT = 0x0020;
inline constexpr unsigned TVHT_ONITEMSTATEICON = 0x0040;
inline constexpr unsigned TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;
inline constexpr unsigned TVHT_ABOVE = 0x0100;
inline constexpr unsigned TVHT_BELOW = 0x0200;
inline constexpr unsigned TVHT_TORIGHT = 0x0400;
inline constexpr unsigned TVHT_TOLEFT = 0x0800;

// The state image index in bits 12..15 of an item state (check boxes: 1 clear, 2 ticked).
inline constexpr unsigned indexToStateImageMask(int i) { return static_cast<unsigned>(i) << 12; }
inline constexpr int stateImageIndexOf(unsigned state) { return static_cast<int>((state >> 12) & 0xF); }

// List-view styles, extended styles, image lists, rectangles and hit-test results.
inline constexpr std::uint32_t LVS_REPORT = 0x0001;
inline constexpr std::uint32_t LVS_SINGLESEL = 0x0004;
inline constexpr std::uint32_t LVS_SHOWSELALWAYS = 0x0008;
// Rows drawn by the owner: WM_MEASUREITEM asks their height once and each
// row is a WM_DRAWITEM (ODT_LISTVIEW), reflected to the list first.
inline constexpr std::uint32_t LVS_OWNERDRAWFIXED = 0x0400;
inline constexpr std::uint32_t LVS_NOCOLUMNHEADER = 0x4000;
inline constexpr std::uint32_t LVS_NOSORTHEADER = 0x8000;
inline constexpr std::uint32_t LVS_EX_GRIDLINES = 0x0001;
inline constexpr std::uint32_t LVS_EX_CHECKBOXES = 0x0004;
inline constexpr std::uint32_t LVS_EX_TRACKSELECT = 0x0008;
inline constexpr std::uint32_t LVS_EX_HEADERDRAGDROP = 0x0010;
inline constexpr std::uint32_t LVS_EX_FULLROWSELECT = 0x0020;
inline constexpr std::uint32_t LVS_EX_ONECLICKACTIVATE = 0x0040;
inline constexpr std::uint32_t LVS_EX_FLATSB = 0x0100;
inline constexpr std::uint32_t LVS_EX_INFOTIP = 0x0400;
inline constexpr int LVSIL_NORMAL = 0;
inline constexpr int LVSIL_SMALL = 1;
inline constexpr int LVSIL_STATE = 2;
inline constexpr int LVIR_BOUNDS = 0;
inline constexpr int LVIR_ICON = 1;
inline constexpr int LVIR_LABEL = 2;
inline constexpr unsigned LVHT_NOWHERE = 0x0001;
inline constexpr unsigned LVHT_ONITEMICON = 0x0002;
inline constexpr unsigned LVHT_ONITEMLABEL = 0x0004;
inline constexpr unsigned LVHT_ONITEMSTATEICON = 0x0008;
inline constexpr unsigned LVHT_ONITEM = LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON;
inline constexpr unsigned LVHT_ABOVE = 0x0008;
inline constexpr unsigned LVHT_BELOW = 0x0010;
inline constexpr unsigned LVHT_TORIGHT = 0x0020;
inline constexpr unsigned LVHT_TOLEFT = 0x0040;

// Header item formats: alignment and the sort mark.
inline constexpr unsigned HDF_LEFT = 0x0000;
inline constexpr unsigned HDF_RIGHT = 0x0001;
inline constexpr unsigned HDF_CENTER = 0x0002;
inline constexpr unsigned HDF_JUSTIFYMASK = 0x0003;
inline constexpr unsigned HDF_SORTDOWN = 0x0200;
inline constexpr unsigned HDF_SORTUP = 0x0400;
inline constexpr int TCN_SELCHANGE = -551;
inline constexpr int TCN_SELCHANGING = -552;
inline constexpr int DTN_DATETIMECHANGE = -759;
inline constexpr int IPN_FIELDCHANGED = -860;

// List-view item states and searches.
inline constexpr unsigned LVIS_FOCUSED = 0x0001;
inline constexpr unsigned LVIS_SELECTED = 0x0002;
inline constexpr unsigned LVIS_DROPHILITED = 0x0008;
inline constexpr unsigned LVIS_OVERLAYMASK = 0x0F00;
inline constexpr unsigned LVIS_STATEIMAGEMASK = 0xF000;
inline constexpr unsigned LVIF_STATE = 0x0008;
inline constexpr unsigned LVNI_ALL = 0x0000;
inline constexpr unsigned LVNI_FOCUSED = 0x0001;
inline constexpr unsigned LVNI_SELECTED = 0x0002;
inline constexpr int LVCFMT_LEFT = 0;
inline constexpr int LVCFMT_RIGHT = 1;
inline constexpr int LVCFMT_CENTER = 2;
// ListCtrl::setColumnWidth: as wide as the widest cell, or as that or the
// heading, whichever is wider.
inline constexpr int LVSCW_AUTOSIZE = -1;
inline constexpr int LVSCW_AUTOSIZE_USEHEADER = -2;

// Tree-view actions (NmTreeView::action).
inline constexpr unsigned TVC_UNKNOWN = 0;
inline constexpr unsigned TVC_BYMOUSE = 1;
inline constexpr unsigned TVC_BYKEYBOARD = 2;
inline constexpr unsigned TVE_COLLAPSE = 1;
inline constexpr unsigned TVE_EXPAND = 2;
inline constexpr unsigned TVE_TOGGLE = 3;

// Scroll bars of a window (WS_HSCROLL, WS_VSCROLL): which bar, the codes of
// WM_HSCROLL/WM_VSCROLL (low word of wParam; the position in the high word
// for SB_THUMBTRACK and SB_THUMBPOSITION), ScrollInfo fields and the bar's
// width (vertical) or height (horizontal).
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_BOTH = 3;
inline constexpr int SB_LINEUP = 0;
inline constexpr int SB_LINELEFT = 0;
inline constexpr int SB_LINEDOWN = 1;
inline constexpr int SB_LINERIGHT = 1;
inline constexpr int SB_PAGEUP = 2;
inline constexpr int SB_PAGELEFT = 2;
inline constexpr int SB_PAGEDOWN = 3;
inline constexpr int SB_PAGERIGHT = 3;
inline constexpr int SB_THUMBPOSITION = 4;
inline constexpr int SB_THUMBTRACK = 5;
inline constexpr int SB_TOP = 6;
inline constexpr int SB_LEFT = 6;
inline constexpr int SB_BOTTOM = 7;
inline constexpr int SB_RIGHT = 7;
inline constexpr int SB_ENDSCROLL = 8;
inline constexpr unsigned SIF_RANGE = 0x0001;
inline constexpr unsigned SIF_PAGE = 0x0002;
inline constexpr unsigned SIF_POS = 0x0004;
inline constexpr unsigned SIF_DISABLENOSCROLL = 0x0008;
inline constexpr unsigned SIF_TRACKPOS = 0x0010;
inline constexpr unsigned SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
inline constexpr int kScrollBarSize = 17;

// Slider scroll codes (low word of WM_HSCROLL/WM_VSCROLL wParam).
inline constexpr int TB_LINEUP = 0;
inline constexpr int TB_LINEDOWN = 1;
inline constexpr int TB_PAGEUP = 2;
inline constexpr int TB_PAGEDOWN = 3;
inline constexpr int TB_THUMBPOSITION = 4;
inline constexpr int TB_THUMBTRACK = 5;
inline constexpr int TB_TOP = 6;
inline constexpr int TB_BOTTOM = 7;
inline constexpr int TB_ENDTRACK = 8;

}  // namespace ui
