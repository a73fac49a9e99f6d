/*
 * Starts a program with its window audit on, presses keys and clicks in it with xdotool, and reads
 * back what it shows. walk() is the centre: it sends SIGUSR1, waits for a finished walk in the
 * audit file after m_offset, has it judged for m_lang and keeps new findings in m_findings.
 * walkUntil() repeats that until a condition holds, and the helpers for windows, menus and Esc
 * build on it. Clicks take their places from a walk, so that walk must still match the screen.
 */
#include "livewindows/LiveSession.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <csignal>
#include <cstdlib>

#include "support/RunProgram.h"
#include "support/WaitFor.h"
#include "support/XWindows.h"

namespace tarvo::livewindows {
namespace {

using testsupport::kPeerWaitMs;
using testsupport::RunProgram;

// The walks written to the audit file after `offset`, which moves past
// what was read; a line still being written is read again next time.
std::vector<AuditWalk> NewWalks(const std::filesystem::path& file, qint64& offset)
{
    std::vector<AuditWalk> walks;
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly) || !in.seek(offset)) return walks;
    std::vector<QJsonObject> lines;
    qint64 walkStart = offset;
    while (!in.atEnd()) {
        const QByteArray line = in.readLine();
        if (!line.endsWith('\n')) break;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.contains(QLatin1String("done"))) {
            walks.push_back(walkFromLines(lines));
            lines.clear();
            walkStart = in.pos();
        } else if (!o.isEmpty()) {
            lines.push_back(o);
        }
    }
    // The offset goes to the end of the last finished walk, not of the last line read. With a
    // "done" line ending at byte 900 and half a walk up to byte 1400 it becomes 900, and the next
    // call reads that half again from its first line; the lines gathered so far would be lost
    // otherwise.
    offset = walkStart;
    return walks;
}

}  // namespace

std::string ScaleName()
{
    const char* scale = std::getenv("QT_SCALE_FACTOR");
    return scale && *scale ? scale : "1";
}

LiveSession::LiveSession(const std::string& program, std::vector<std::string> args, std::uint32_t langId,
                         const std::filesystem::path& dir, std::vector<std::string> env, QStringList data)
    : m_audit(dir / ("audit-" + std::to_string(langId) + ".jsonl")), m_lang(langId), m_startLang(langId), m_data(std::move(data))
{
    // The name depends on the folder and language alone, and m_offset starts at 0, so a file left
    // by an earlier run would be read as this program's walks.
    std::filesystem::remove(m_audit);
    testsupport::PeerProcess::Options options =
        testsupport::PeerProcess::Options::LogTo(dir / ("program-" + std::to_string(langId) + ".log"));
    options.env = std::move(env);
    // A file dialog opened without a folder shows the run's own.
    options.cwd = dir;
    options.env.push_back("QT_QPA_PLATFORM=xcb");
    options.env.push_back("TARVO_LANG=" + std::to_string(langId));
    options.env.push_back("TARVO_WINDOW_AUDIT=" + m_audit.string());
    args.insert(args.begin(), program);
    m_program = std::make_unique<testsupport::PeerProcess>(std::move(args), std::move(options));
}

LiveSession::~LiveSession() { end(); }

bool LiveSession::started() const { return m_program && m_program->Started(); }

std::string LiveSession::output() const { return m_program ? m_program->Output() : std::string(); }

void LiveSession::switchedTo(std::uint32_t langId, const QStringList& kept)
{
    // Findings already kept stay as they were judged, and m_startLang keeps the language of the
    // start. The kept texts are added to the operator's own, not put in their place.
    m_lang = langId;
    m_data += kept;
}

void LiveSession::end()
{
    // The process object stays after the stop, so output() can still be asked. The destructor
    // comes here too, also after an explicit end().
    if (m_program) m_program->Stop();
}

AuditWalk LiveSession::walk(const QString& step)
{
    if (!started() || m_program->Ended()) return {};
    // Until the program shows a window it may not yet have its audit,
    // and the signal would end it.
    if (!m_shown)
        m_shown = testsupport::WaitFor(
            [&] {
                // The end of the program also ends the wait, so one that dies at its start does
                // not cost the whole bound.
                return m_program->Ended() ||
                       !testsupport::SearchWindows({"--onlyvisible", "--pid", std::to_string(m_program->Pid())}).empty();
            },
            kPeerWaitMs);
    if (m_program->Ended()) return {};
    ::kill(m_program->Pid(), SIGUSR1);
    std::vector<AuditWalk> got;
    // The condition below runs many times; the copy lets each run go on where the last one
    // stopped.
    qint64 offset = m_offset;
    testsupport::WaitFor(
        [&] {
            for (AuditWalk& w : NewWalks(m_audit, offset)) got.push_back(std::move(w));
            return !got.empty() || m_program->Ended();
        },
        kPeerWaitMs);
    m_offset = offset;
    if (got.empty()) return {};
    // When several walks have come, such as a late answer to an earlier signal, the newest is
    // judged and returned and the others are dropped.
    AuditWalk walk = std::move(got.back());
    m_scale = walk.scale;
    for (const QString& f : tarvo::livewindows::findings(walk, m_lang, m_data + m_also)) {
        const QString line = QStringLiteral("%1 [%2]").arg(f, step);
        bool known = false;
        // A finding is kept once, with the step that met it first. The " [" after the text makes
        // the comparison cover the whole finding, so one that merely begins like another is not
        // taken for it.
        for (const QString& k : m_findings)
            if (k.startsWith(f + QStringLiteral(" ["))) known = true;
        if (!known) m_findings << line;
    }
    return walk;
}

AuditWalk LiveSession::walkUntil(const QString& step, const std::function<bool(const AuditWalk&)>& until)
{
    // The deadline is looked at between walks, and a walk has a wait of its own, so the call can
    // last longer than the bound. The condition is asked again about a walk it has already seen,
    // so it must bear repeated calls.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerWaitMs);
    AuditWalk w = walk(step);
    while (!until(w) && std::chrono::steady_clock::now() < deadline && started() && !m_program->Ended()) {
        // A condition that never holds makes this a plain pause between two walks.
        testsupport::WaitFor([] { return false; }, 50);
        w = walk(step);
    }
    // What the step waits for comes within the peers' bound, or the
    // program never showed it.
    if (!until(w) && started() && !m_program->Ended())
        m_findings << QStringLiteral("what the step waited for never came [%1]").arg(step);
    return w;
}

AuditWalk LiveSession::walkUntilWindow(const QString& step, const QStringList& titles)
{
    return walkUntil(step, [&](const AuditWalk& w) { return w.windowTitled(titles) != nullptr; });
}

AuditWalk LiveSession::walkUntilGone(const QString& step, const QStringList& titles)
{
    // The empty walk of an ended program has no windows and satisfies this at once, without a
    // finding.
    return walkUntil(step, [&](const AuditWalk& w) { return w.windowTitled(titles) == nullptr; });
}

void LiveSession::keys(const std::vector<std::string>& keys, std::uint64_t window)
{
    if (window != 0 && !testsupport::ActivateWindow(std::to_string(window)))
        m_findings << QStringLiteral("window %1 could not be given the focus").arg(window);
    // An empty list with a window given just makes that window active.
    if (keys.empty()) return;
    std::vector<std::string> args = {"xdotool", "key", "--clearmodifiers", "--delay", "60"};
    args.insert(args.end(), keys.begin(), keys.end());
    RunProgram(args);
}

void LiveSession::click(const AuditWalk& walk, const QRect& where, int button, int count)
{
    // Adding 0.5 before the cast rounds to the nearest pixel. A rectangle at 100,40 of 80x20 has
    // its centre at 139,49; at scale 1.25 that is 173.75 and 61.25, so the pointer goes to 174,61.
    // A walk without a usable scale takes that of the last walk judged.
    const QPoint c = where.center();
    const double scale = walk.scale > 0 ? walk.scale : m_scale;
    // The server takes the move and the click in order; --sync would wait
    // long for a move to where the pointer is already (a second click on
    // one button).
    RunProgram({"xdotool", "mousemove", std::to_string(static_cast<int>(c.x() * scale + 0.5)),
                std::to_string(static_cast<int>(c.y() * scale + 0.5)), "click", "--repeat", std::to_string(count),
                std::to_string(button)});
}

bool LiveSession::clickText(const AuditWalk& walk, const QStringList& texts, int button, int count,
                            const QString& where, int window)
{
    const AuditText* found = nullptr;
    // The first pass looks at pop-ups and the second at the other windows; a match of the first
    // pass is never replaced, so an open menu's item wins over the same text in the window beneath
    // it.
    for (const bool popups : {true, false}) {
        for (const AuditWindow& w : walk.windows) {
            if ((w.kind == QLatin1String("popup")) != popups || (window != 0 && w.id != window)) continue;
            AuditWalk part;
            for (const AuditText& t : walk.texts)
                if (t.window == w.id && (where.isEmpty() || t.where.endsWith(where))) part.texts.push_back(t);
            // textOf() points into the temporary part, which dies with this turn of the loop. The
            // same text is therefore found again in the walk by window, rectangle and words, and
            // that address is kept.
            if (const AuditText* t = part.textOf(texts))
                for (const AuditText& mine : walk.texts)
                    if (!found && mine.window == t->window && mine.rect == t->rect && mine.text == t->text) found = &mine;
        }
    }
    if (!found) return false;
    click(walk, found->rect, button, count);
    return true;
}

void LiveSession::closeMenus(const QString& step)
{
    // One Esc a level: a key more would reach the program.
    for (AuditWalk w = walk(step); w.popups() > 0;) {
        const int open = w.popups();
        keys({"Escape"});
        w = walkUntil(step, [&](const AuditWalk& now) { return now.popups() < open; });
        // The Esc closed nothing; walkUntil() has noted it, and going on could repeat for ever.
        if (w.popups() >= open) return;
    }
}

AuditWalk LiveSession::openMenuTitle(const QString& step, int title)
{
    closeMenus(step);
    // F10 goes to the menu bar, Down opens its first menu and each Right moves one title on: title
    // 2 is F10, Down, Right, Right.
    std::vector<std::string> open = {"F10", "Down"};
    for (int i = 0; i < title; ++i) open.push_back("Right");
    // The menu bar is the frame's: F10 goes to it, whichever window had the
    // focus last (a closed dialog's, or none while the frame was mapped).
    std::uint64_t frame = 0;
    // The condition also fetches the frame's X id, as the keys need a window that is really on the
    // screen.
    walkUntil(step, [&](const AuditWalk& w) {
        for (const AuditWindow& window : w.windows)
            if (window.kind == QLatin1String("frame") && window.exposed) frame = window.xid;
        return frame != 0;
    });
    keys(open, frame);
    return walkUntil(step, [](const AuditWalk& w) { return w.popups() == 1; });
}

void LiveSession::walkMenuBar(const QString& step, int titles, const std::vector<QStringList>& submenus)
{
    for (int title = 0; title < titles; ++title) {
        const QString menu = QStringLiteral("%1, menu %2").arg(step).arg(title);
        AuditWalk shown = openMenuTitle(menu, title);
        // The list of submenus may be shorter than the menu bar; titles beyond it are just opened
        // and walked.
        if (title >= static_cast<int>(submenus.size())) continue;
        for (const QString& item : submenus[static_cast<std::size_t>(title)]) {
            if (!clickText(shown, {item})) continue;
            // A submenu is a pop-up of its own beside its menu, hence two.
            walkUntil(QStringLiteral("%1, %2").arg(menu, item), [](const AuditWalk& w) { return w.popups() >= 2; });
        }
    }
    closeMenus(step);
}

bool LiveSession::chooseFromMenuBar(int title, const QStringList& item)
{
    return clickText(openMenuTitle(QStringLiteral("menu %1").arg(title), title), item);
}

AuditWalk LiveSession::escape(const QString& step, std::uint64_t window)
{
    // The walk before the key tells whether the window was in full screen, where leaving that
    // state is answer enough.
    const AuditWalk before = walk(step);
    keys({"Escape"}, window);
    AuditWalk after = walkUntil(step, [&](const AuditWalk& w) { return escapeAnswered(before, w, window); });
    const QString dead = escapeFinding(before, after, window);
    // A dead Esc leaves two findings: the general one of walkUntil() and this one, which names the
    // window.
    if (!dead.isEmpty() && started() && !m_program->Ended()) m_findings << QStringLiteral("%1 [%2]").arg(dead, step);
    return after;
}

}  // namespace tarvo::livewindows
