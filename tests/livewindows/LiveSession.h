#pragma once
// One real program of the suite on the test's X display (Xvfb with
// openbox) with its window audit on: the test drives it as a user does
// (xdotool keys and clicks, at the places the audit reports) and walks its
// windows, keeping every finding of every walk. The screen's scale
// (QT_SCALE_FACTOR and the font resolution) comes from the test's
// environment, which the program inherits. One object per program run,
// used by one thread.

#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "livewindows/LiveWindowCheck.h"
#include "support/PeerProcess.h"

namespace tarvo::livewindows {

class LiveSession {
public:
    // Starts the program in the language (1033, 2052) with the arguments,
    // in the folder `dir`, where its audit file and log go. `data` lists the texts that are
    // the operator's own (device and user names), never foreign.
    LiveSession(const std::string& program, std::vector<std::string> args, std::uint32_t langId,
                const std::filesystem::path& dir, std::vector<std::string> env = {}, QStringList data = {});
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    std::uint32_t lang() const { return m_lang; }
    std::uint32_t startLang() const { return m_startLang; }
    bool started() const;
    // What the program printed, for a failure's message.
    std::string output() const;

    // A walk of the shown windows; its findings join the session's, named
    // by `step`. An empty walk when the program did not answer (ended).
    AuditWalk walk(const QString& step);
    // Walks until `until` holds for a walk, and returns that walk; the
    // last one, and a finding, when it never held within the peers' bound.
    AuditWalk walkUntil(const QString& step, const std::function<bool(const AuditWalk&)>& until);
    // Waits for a shown window with one of the titles; its walk.
    AuditWalk walkUntilWindow(const QString& step, const QStringList& titles);
    // Waits until no shown window has one of the titles.
    AuditWalk walkUntilGone(const QString& step, const QStringList& titles);

    // xdotool keys ("F10", "alt+c", "Escape") to the window that has the
    // focus, after making `window` (an X window id) the active one when
    // given.
    void keys(const std::vector<std::string>& keys, std::uint64_t window = 0);
    // A click at the middle of a rectangle of the walk (Qt's coordinates,
    // converted at the walk's scale): button 1 left, 3 right.
    void click(const AuditWalk& walk, const QRect& where, int button = 1, int count = 1);
    // A click on the first text of the walk that is one of the texts (both
    // languages' forms, AuditWalk::textOf), among the texts whose place
    // ends with `where` (" cell": a list's or tree's cells) when given, in
    // the pop-ups first (only in that window, when one is given); false when
    // the walk shows none.
    bool clickText(const AuditWalk& walk, const QStringList& texts, int button = 1, int count = 1,
                   const QString& where = {}, int window = 0);

    // Opens the menus of the frame's menu bar one after another with the
    // keyboard (F10, Down, then Right) and walks each; `submenus` gives, for
    // a title, the items (in either language) that open a submenu, which
    // are clicked and walked too. Closes them again.
    void walkMenuBar(const QString& step, int titles, const std::vector<QStringList>& submenus = {});
    // Opens the menu bar's title by position with the keyboard and clicks
    // its item with one of the texts; false when the menu shows none.
    bool chooseFromMenuBar(int title, const QStringList& item);
    // Closes the open menus, one Esc a level.
    void closeMenus(const QString& step);
    // Esc to the window (an X window id), as the user presses it: waits
    // until the window went or left full screen, and keeps a finding when
    // it did neither (a dead Esc). The walk after.
    AuditWalk escape(const QString& step, std::uint64_t window);

    // The program now shows the other language (chosen in it): later walks
    // are checked for it, and the texts it keeps from before (rows of its
    // history) join the operator's own.
    void switchedTo(std::uint32_t langId, const QStringList& kept);

    // Texts that are the operator's own besides those given at the start,
    // until set again (the names of his folders while a file dialog shows
    // them).
    void setOwnTextsAlso(const QStringList& texts) { m_also = texts; }

    // Every finding of the walks so far, with its step.
    const QStringList& findings() const { return m_findings; }
    // Ends the program as the session manager does (SIGTERM).
    void end();

private:
    // Closes any menu and opens the menu bar's title by position; the walk
    // that shows it.
    AuditWalk openMenuTitle(const QString& step, int title);

    std::filesystem::path m_audit;
    qint64 m_offset = 0;  // of the audit file, read up to there
    std::uint32_t m_lang;
    std::uint32_t m_startLang;
    QStringList m_data;
    QStringList m_also;
    std::unique_ptr<testsupport::PeerProcess> m_program;
    bool m_shown = false;  // the program has shown a window
    QStringList m_findings;
    double m_scale = 1;
};

// The scale of the screen this run gives the programs ("1.25"), for the
// names of screen shots; "1" without one.
std::string ScaleName();

}  // namespace tarvo::livewindows
