#pragma once
// The check of what a running program's windows show, from the lines its
// window audit writes (ui/WindowAudit.h): texts cut (shown shorter than
// they are, or clipped), texts in the other language's script, and
// windows that leave their screen or its work area or hide their caption;
// and windows that Esc neither closes nor takes out of full screen.
// Any thread.

#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class QJsonObject;

namespace tarvo::livewindows {

struct AuditWindow {
    int id = 0;
    std::uint64_t xid = 0;
    QString title;
    QString className;
    QString kind;   // frame, dialog, popup, tool
    QString state;  // normal, maximized, fullscreen, minimized
    QRect frame;    // with the window manager's frame
    QRect geometry;
    int screen = 0;
    // On the screen: false while the program sizes and maps it, or after
    // it went (the check leaves such a window alone).
    bool exposed = true;
};

struct AuditText {
    QString text;
    int window = 0;
    QString where;
    int need = 0;
    int have = 0;
    QRect rect;
};

struct AuditScreen {
    QRect geometry;
    QRect workArea;
};

// One walk over the program's shown windows.
struct AuditWalk {
    int number = 0;
    double scale = 1;
    std::vector<AuditScreen> screens;
    // The hidden window that has the program's keyboard focus, if one has.
    QString hiddenFocus;
    std::vector<AuditWindow> windows;
    std::vector<AuditText> texts;

    const AuditWindow* window(int id) const;
    // The first shown window whose title is one of the titles, or null.
    const AuditWindow* windowTitled(const QStringList& titles) const;
    // The first text of the window (every window: 0) that is one of the
    // texts, or one of them with an access key in brackets or keys after a
    // tab behind it (a menu item); null when none is.
    const AuditText* textOf(const QStringList& texts, int window = 0) const;
    // The first text of the window whose place names the control ID.
    const AuditText* control(int ctrlId, int window = 0) const;
    // Pop-ups (menus) shown.
    int popups() const;
};

// The finished walks of an audit file, in order.
std::vector<AuditWalk> readWalks(const QString& auditFile);
// One walk from its lines (ui::auditWindows()).
AuditWalk walkFromLines(const std::vector<QJsonObject>& lines);

// What the walk shows wrong in a session of the language (1033, 2052),
// one line each, naming the window, the place and the text. Texts equal
// to one of `data` (names the operator gave, rows of stored history) are
// the operator's and never foreign. A pixel of rounding at a scale is no
// cut and no overlap.
QStringList findings(const AuditWalk& walk, std::uint32_t langId, const QStringList& data = {});

// What is wrong after Esc went to the window `xid` of `before`, `after`
// being a walk once the program had the time to answer: a dialog, box or
// menu still shown, or a window still in full screen (a dead Esc). Empty
// when Esc did its work, or the window was not in `before`.
QString escapeFinding(const AuditWalk& before, const AuditWalk& after, std::uint64_t xid);
// Whether Esc did its work on the window `xid` of `before` (escapeFinding
// is empty).
bool escapeAnswered(const AuditWalk& before, const AuditWalk& after, std::uint64_t xid);

}  // namespace tarvo::livewindows
