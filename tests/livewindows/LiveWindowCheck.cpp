/*
 * Turns the audit's JSON lines into walks and judges them. walkFromLines() builds a walk from the
 * lines of one pass, and readWalks() does so for a whole file; findings() then holds the windows
 * against their screens and the texts against their room and the language. escapeFinding()
 * compares two walks to tell whether one window answered Esc. Nothing is kept between calls, and
 * the lookups return pointers into the walk, valid while it lives unchanged.
 */
#include "livewindows/LiveWindowCheck.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "dialogs/DialogTextCheck.h"

namespace tarvo::livewindows {
namespace {

// Coordinates are Qt's, rounded from the screen's pixels at the scale.
constexpr int kRounding = 1;

QRect toRect(const QJsonValue& v)
{
    // The four numbers are x, y, width and height. Anything else gives an empty rectangle, and a
    // window whose frame is empty counts as not exposed in walkFromLines().
    const QJsonArray a = v.toArray();
    return a.size() == 4 ? QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()) : QRect();
}

QString shown(const QString& text)
{
    // A line break is written as \n so that a finding stays on one line.
    QString s = text;
    s.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString place(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool inside(const QRect& inner, const QRect& outer)
{
    // The far edges are x plus width and y plus height, because QRect::right() and bottom() lie
    // one less. On a screen 1536 wide, a window at x 1000 may be 537 wide (1537, within the
    // rounding), but not 538.
    return inner.left() >= outer.left() - kRounding && inner.top() >= outer.top() - kRounding &&
           inner.x() + inner.width() <= outer.x() + outer.width() + kRounding &&
           inner.y() + inner.height() <= outer.y() + outer.height() + kRounding;
}

bool same(const QRect& a, const QRect& b)
{
    return std::abs(a.x() - b.x()) <= kRounding && std::abs(a.y() - b.y()) <= kRounding &&
           std::abs(a.width() - b.width()) <= kRounding && std::abs(a.height() - b.height()) <= kRounding;
}

QString nameOf(const AuditWindow& w)
{
    return w.title.isEmpty() ? QStringLiteral("%1 %2").arg(w.kind, w.className) : shown(w.title);
}

// Whether a text holds the other language's script once what is the
// operator's own (the names given, addresses, numbers, times) and the
// names of keys, which menus show as they are in every language, are left
// out.
bool isForeignText(const QString& text, std::uint32_t langId, const QStringList& data)
{
    // Takes out whole key names such as "Ctrl+Shift+S" or "Alt+F4", whose Latin letters would
    // count as English words in a Chinese session.
    static const QRegularExpression keys(
        QStringLiteral("\\b((Ctrl|Alt|Shift)\\+)+(\\w|F\\d+|Del|Ins|Enter|Esc|Space|Tab)\\b"));
    QString rest = text;
    // A space takes the place of what is removed, so that the texts on both sides do not join into
    // a new word.
    for (const QString& d : data) rest.replace(d, QStringLiteral(" "));
    rest.replace(keys, QStringLiteral(" "));
    return dialogcheck::isForeign(rest, langId);
}

}  // namespace

const AuditWindow* AuditWalk::window(int id) const
{
    for (const AuditWindow& w : windows)
        if (w.id == id) return &w;
    return nullptr;
}

const AuditWindow* AuditWalk::windowTitled(const QStringList& titles) const
{
    // The title must match whole. Neither the state nor exposure is looked at, so a minimized
    // window is found too.
    for (const AuditWindow& w : windows)
        if (titles.contains(w.title)) return &w;
    return nullptr;
}

const AuditText* AuditWalk::textOf(const QStringList& wanted, int windowId) const
{
    // A menu item's text may go on with its access key ("设备配置(D)") or
    // its keys after a tab.
    const auto matches = [&](const QString& text) {
        // "File" finds "File", "File(F)" and "File" followed by a tab and its keys, but not "File
        // list". The order of the walk decides which match is returned, not the order of the
        // wanted texts.
        const QString t = text.trimmed();
        for (const QString& w : wanted)
            if (t == w || t.startsWith(w + QLatin1Char('(')) || t.startsWith(w + QLatin1Char('\t'))) return true;
        return false;
    };
    for (const AuditText& t : texts)
        if ((windowId == 0 || t.window == windowId) && matches(t.text)) return &t;
    return nullptr;
}

const AuditText* AuditWalk::control(int ctrlId, int windowId) const
{
    // The brackets belong to the search: "(2)" is not the end of "(1002)", while a bare 2 with its
    // closing bracket would be.
    const QString id = QStringLiteral("(%1)").arg(ctrlId);
    for (const AuditText& t : texts)
        if ((windowId == 0 || t.window == windowId) && t.where.endsWith(id)) return &t;
    return nullptr;
}

int AuditWalk::popups() const
{
    // Each open level counts, so a menu with one submenu open gives 2.
    int n = 0;
    for (const AuditWindow& w : windows)
        if (w.kind == QLatin1String("popup")) ++n;
    return n;
}

AuditWalk walkFromLines(const std::vector<QJsonObject>& lines)
{
    AuditWalk walk;
    for (const QJsonObject& o : lines) {
        if (o.contains(QLatin1String("walk"))) {
            walk.number = o.value(QLatin1String("walk")).toInt();
            // A missing scale is read as 1.
            walk.scale = o.value(QLatin1String("scale")).toDouble(1);
            walk.hiddenFocus = o.value(QLatin1String("hiddenFocus")).toString();
            for (const QJsonValue& s : o.value(QLatin1String("screens")).toArray())
                walk.screens.push_back(AuditScreen{toRect(s.toObject().value(QLatin1String("geometry"))),
                                                   toRect(s.toObject().value(QLatin1String("workArea")))});
        } else if (o.contains(QLatin1String("text"))) {
            // Lines of texts carry a "window" key as well, the ID of the window they are in, so
            // they must be told apart by "text" before the test for windows.
            walk.texts.push_back(AuditText{o.value(QLatin1String("text")).toString(),
                                           o.value(QLatin1String("window")).toInt(),
                                           o.value(QLatin1String("where")).toString(),
                                           o.value(QLatin1String("need")).toInt(), o.value(QLatin1String("have")).toInt(),
                                           toRect(o.value(QLatin1String("rect")))});
        } else if (o.contains(QLatin1String("window"))) {
            // JSON numbers are doubles, which hold the 32-bit IDs of X exactly. A line without
            // "exposed" counts as exposed.
            walk.windows.push_back(AuditWindow{o.value(QLatin1String("window")).toInt(),
                                               static_cast<std::uint64_t>(o.value(QLatin1String("xid")).toDouble()),
                                               o.value(QLatin1String("title")).toString(),
                                               o.value(QLatin1String("class")).toString(),
                                               o.value(QLatin1String("kind")).toString(),
                                               o.value(QLatin1String("state")).toString(),
                                               toRect(o.value(QLatin1String("frame"))),
                                               toRect(o.value(QLatin1String("geometry"))),
                                               o.value(QLatin1String("screen")).toInt(),
                                               o.value(QLatin1String("exposed")).toBool(true)});
            // Mapped before the window manager has framed and sized it (1 px
            // wide under load): not on the screen yet either.
            AuditWindow& added = walk.windows.back();
            if (added.frame.width() <= 1 || added.frame.height() <= 1) added.exposed = false;
        }
    }
    return walk;
}

std::vector<AuditWalk> readWalks(const QString& auditFile)
{
    std::vector<AuditWalk> walks;
    QFile file(auditFile);
    if (!file.open(QIODevice::ReadOnly)) return walks;
    std::vector<QJsonObject> lines;
    while (!file.atEnd()) {
        const QJsonObject o = QJsonDocument::fromJson(file.readLine()).object();
        if (o.isEmpty()) continue;
        // A new walk drops the lines of one that never reached its "done", so the two do not mix.
        // An unfinished walk at the end of the file is left out in the same way.
        if (o.contains(QLatin1String("walk"))) lines.clear();
        if (o.contains(QLatin1String("done"))) {
            walks.push_back(walkFromLines(lines));
            lines.clear();
        } else {
            lines.push_back(o);
        }
    }
    return walks;
}

QStringList findings(const AuditWalk& walk, std::uint32_t langId, const QStringList& data)
{
    QStringList out;
    if (!walk.hiddenFocus.isEmpty())
        out << QStringLiteral("the keys go to hidden window %1, not to the window shown active").arg(walk.hiddenFocus);
    for (const AuditWindow& w : walk.windows) {
        // A minimized or not yet exposed window has no place worth judging, and without screens
        // there is nothing to hold it against.
        if (w.state == QLatin1String("minimized") || !w.exposed || walk.screens.empty()) continue;
        // A screen number out of range is moved to the nearest valid one: with two screens, -1
        // becomes 0 and 5 becomes 1.
        const AuditScreen& s = walk.screens[static_cast<std::size_t>(
            std::clamp(w.screen, 0, static_cast<int>(walk.screens.size()) - 1))];
        // Frames and dialogs must keep to the work area; other kinds, such as pop-ups, may reach
        // over panels as long as they stay on the screen.
        const bool framed = w.kind == QLatin1String("frame") || w.kind == QLatin1String("dialog");
        if (w.state == QLatin1String("fullscreen")) {
            // Full screen must match the screen both ways, so a window that is too large is
            // reported like one that is too small. It is measured without its frame.
            if (!same(w.geometry, s.geometry))
                out << QStringLiteral("window %1 in full screen covers %2, not the screen %3")
                           .arg(nameOf(w), place(w.geometry), place(s.geometry));
        } else if (!inside(w.frame, s.geometry)) {
            out << QStringLiteral("window %1 at %2 leaves the screen %3").arg(nameOf(w), place(w.frame), place(s.geometry));
        } else if (framed && !inside(w.frame, s.workArea)) {
            out << QStringLiteral("window %1 at %2 leaves the work area %3").arg(nameOf(w), place(w.frame), place(s.workArea));
        }
    }
    for (const AuditText& t : walk.texts) {
        const AuditWindow* w = walk.window(t.window);
        // Texts of a window that is not exposed are skipped; a text whose window is not in the
        // walk is still checked, under the name "?".
        if (w && !w->exposed) continue;
        const QString where = QStringLiteral("%1, %2").arg(w ? nameOf(*w) : QStringLiteral("?"), t.where);
        // A file's path is as long as the folders make it: shortened where
        // it does not fit, by design. Its folders are named by the operator.
        static const QRegularExpression path(QStringLiteral("^(/|[A-Za-z]:\\\\)[^\\s]*$"));
        // "/home/a/b.cfg" is a path and is spared both checks below; "/home/my files" holds a
        // space and is checked like any other text.
        const bool isPath = path.match(t.text).hasMatch();
        // One pixel of rounding is allowed: needing 101 with 100 at hand passes, 102 is cut.
        if (t.need > t.have + kRounding && !isPath)
            out << QStringLiteral("%1: %2 is cut (needs %3 px, has %4)").arg(where, shown(t.text)).arg(t.need).arg(t.have);
        if (!isPath && isForeignText(t.text, langId, data))
            out << QStringLiteral("%1: foreign text %2").arg(where, shown(t.text));
    }
    out.removeDuplicates();
    return out;
}

QString escapeFinding(const AuditWalk& before, const AuditWalk& after, std::uint64_t xid)
{
    const auto find = [xid](const AuditWalk& walk) -> const AuditWindow* {
        for (const AuditWindow& w : walk.windows)
            if (w.xid == xid && w.exposed && w.state != QLatin1String("minimized")) return &w;
        return nullptr;
    };
    const AuditWindow* was = find(before);
    const AuditWindow* is = find(after);
    // A window that was not shown before has nothing to answer, and one that is gone, minimized or
    // no longer exposed has answered; both give no finding.
    if (!was || !is) return {};
    // From full screen any other state will do, even with the window still open. A window in
    // another state has to go.
    if (was->state == QLatin1String("fullscreen"))
        return is->state == QLatin1String("fullscreen")
                   ? QStringLiteral("window %1 stays in full screen after Esc").arg(nameOf(*is))
                   : QString();
    return QStringLiteral("window %1 stays after Esc").arg(nameOf(*is));
}

bool escapeAnswered(const AuditWalk& before, const AuditWalk& after, std::uint64_t xid)
{
    // Shares the rule of escapeFinding(), so a wait on this ends exactly when there would be no
    // finding.
    return escapeFinding(before, after, xid).isEmpty();
}

}  // namespace tarvo::livewindows
