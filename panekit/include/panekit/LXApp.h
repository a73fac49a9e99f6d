#pragma once
// LXApp: the framework's application object. A program holds one for its
// whole life, calls InitInstance() at start-up (the shared fonts and
// brushes exist from then on) and ExitInstance() after its last framework
// window is gone. The shared things are static members, reached without
// the object. GUI thread only.

#include "panekit/LXDraw.h"
#include "panekit/LXString.h"
#include "panekit/PanekitExport.h"

class LXWindow;

// A module handle names a set of embedded resources by its root in Qt's
// resource system: its pictures are "<root>/PNG/<id>.png". Null names the
// framework's own skins.
using LXModule = const char*;

class PANEKIT_API LXApp {
public:
    // Resets the framework's text metric to height 17, descent 4, weight 400.
    LXApp();
    virtual ~LXApp() = default;
    LXApp(const LXApp&) = default;
    LXApp& operator=(const LXApp&) = default;

    // Keeps the module and creates the shared fonts and brushes; the command
    // line is not used. Returns 1.
    virtual int InitInstance(LXModule module, LXModule previous, const char16_t* commandLine, int showCommand);
    // Releases what InitInstance() made; returns 1.
    virtual int ExitInstance();

    // Runs the message loop until postQuitMessage(); returns its exit code.
    int Exec();
    void SetMainWindow(LXWindow* window) { mainWindow_ = window; }
    LXWindow* GetMainWindow() const { return mainWindow_; }

    // The program file's folder with a trailing '/'.
    static LXString GetAppPath();
    static LXTextMetric* GetGlobleTextMetric() { return &m_textMetric; }
    // Copies the metric; fonts made before keep their size. Returns 1.
    static int SetGlobalTextMetric(const LXTextMetric* metric);

    static LXModule m_hInstance;
    static LXFont* m_pDlgFont;                 // "MS Shell Dlg 2", 16 high, weight 400
    static LXFont* m_pMsDefultFont;            // "微软雅黑", height and weight of m_textMetric
    static LXFont* m_pCaptionFont;             // the same as m_pMsDefultFont, a separate object
    static LXBrush m_dlg_static_brush;         // 0xF0F0F0: statics of skinned dialogs
    static LXBrush m_dlg_edit_brush;           // 0xFFFFFF: edits, list boxes and buttons
    static LXBrush m_dlg_edit_readonly_brush;  // 0xF0F0F0: read-only edits
    static LXTextMetric m_textMetric;

private:
    LXModule previous_ = nullptr;
    int showCommand_ = 0;
    LXWindow* mainWindow_ = nullptr;  // not owned
};
