/*
 * Packs a device ID or a record path into private MIME data, runs the drag and unpacks the data at
 * the drop. Both formats start with the same 12 bytes, a 4-byte magic and the 8-byte token of this
 * process, followed by the payload. The start functions build the data and hand it either to an
 * installed hook or to runDrag(), and the FromMime functions accept just what the make functions
 * produce in the same process.
 */
#include "ui/DeviceDrag.h"

#include <QDrag>
#include <QMimeData>
#include <QRandomGenerator>
#include <QWidget>
#include <memory>
#include <utility>

#include "ui/WindowRegistry.h"

namespace ui {
namespace {

constexpr std::uint32_t kMagic = 0x56444456;      // "VDDV"
constexpr std::uint32_t kPathMagic = 0x50524456;  // "VDRP"
constexpr int kHeaderBytes = 12;                  // magic and token

std::uint64_t processToken()
{
    // Drawn once on first use and then fixed, so data made earlier in this run still matches at
    // the drop.
    static const std::uint64_t token = QRandomGenerator::system()->generate64();
    return token;
}

// Lowest byte first, whatever the machine's byte order: the value 0x0102 in 4 bytes is appended as
// 02 01 00 00.
void putLe(QByteArray& out, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Does not check bounds, so callers test the size first. The step through uint8_t keeps a byte
// such as 0xFF from being sign-extended over the higher bytes.
std::uint64_t getLe(const QByteArray& in, int at, int bytes)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(in[at + i])) << (8 * i);
    return v;
}

DeviceDragHook& dragHook()
{
    static DeviceDragHook hook;
    return hook;
}

}  // namespace

DeviceDragHook setDeviceDragHook(DeviceDragHook hook) { return std::exchange(dragHook(), std::move(hook)); }

QMimeData* makeDeviceMime(std::uint32_t deviceId)
{
    QByteArray data;
    putLe(data, kMagic, 4);
    putLe(data, processToken(), 8);
    putLe(data, deviceId, 4);
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kDeviceMimeType), data);
    return mime;
}

std::optional<std::uint32_t> deviceIdFromMime(const QMimeData* mime)
{
    if (!mime || !mime->hasFormat(QString::fromLatin1(kDeviceMimeType))) return std::nullopt;
    const QByteArray data = mime->data(QString::fromLatin1(kDeviceMimeType));
    // 4 + 8 + 4 = 16 bytes exactly; the size test comes first because || stops there, before
    // getLe() indexes the array.
    if (data.size() != 16 || getLe(data, 0, 4) != kMagic || getLe(data, 4, 8) != processToken()) return std::nullopt;
    return static_cast<std::uint32_t>(getLe(data, 12, 4));
}

QMimeData* makeRecordPathMime(const QString& path)
{
    const QByteArray utf8 = path.toUtf8();
    // The limit counts UTF-8 bytes, not characters: with 3-byte characters, 1365 of them (4095
    // bytes) still fit.
    if (utf8.isEmpty() || utf8.size() > kRecordPathMaxBytes) return nullptr;
    QByteArray data;
    putLe(data, kPathMagic, 4);
    putLe(data, processToken(), 8);
    data.append(utf8);
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kRecordPathMimeType), data);
    return mime;
}

std::optional<QString> recordPathFromMime(const QMimeData* mime)
{
    if (!mime || !mime->hasFormat(QString::fromLatin1(kRecordPathMimeType))) return std::nullopt;
    const QByteArray data = mime->data(QString::fromLatin1(kRecordPathMimeType));
    // Accepts 13 to 4108 bytes; 12 would be a header with an empty path.
    if (data.size() <= kHeaderBytes || data.size() > kHeaderBytes + kRecordPathMaxBytes ||
        getLe(data, 0, 4) != kPathMagic || getLe(data, 4, 8) != processToken())
        return std::nullopt;
    const QByteArray utf8 = data.mid(kHeaderBytes);
    // A path with an embedded NUL would end early in file calls that take C strings.
    if (utf8.contains('\0')) return std::nullopt;
    return QString::fromUtf8(utf8);
}

namespace {

Qt::DropAction runDrag(WindowHandle source, QMimeData* mime, const QPixmap& pixmap)
{
    QWidget* w = WindowRegistry::instance().widget(source);
    if (!w || !mime) {
        // No QDrag has taken the data over yet, so it is freed here; deleting null is harmless.
        delete mime;
        return Qt::IgnoreAction;
    }
    auto* drag = new QDrag(w);
    // From here the QDrag owns the data.
    drag->setMimeData(mime);
    if (!pixmap.isNull()) drag->setPixmap(pixmap);
    return drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

}  // namespace

Qt::DropAction startRecordPathDrag(WindowHandle source, const QString& path, const QPixmap& pixmap)
{
    if (dragHook()) {
        // On the hook's path the data belongs to this function and is freed when the hook returns,
        // so a hook must not keep the reference.
        const std::unique_ptr<QMimeData> mime(makeRecordPathMime(path));
        return mime ? dragHook()(source, *mime) : Qt::IgnoreAction;
    }
    return runDrag(source, makeRecordPathMime(path), pixmap);
}

Qt::DropAction startDeviceDrag(WindowHandle source, std::uint32_t deviceId, const QPixmap& pixmap)
{
    if (dragHook()) {
        const std::unique_ptr<QMimeData> mime(makeDeviceMime(deviceId));
        return dragHook()(source, *mime);
    }
    return runDrag(source, makeDeviceMime(deviceId), pixmap);
}

}  // namespace ui
