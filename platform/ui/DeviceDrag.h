#pragma once
// Dragging devices between the windows of this program. The drag carries
// {magic, token of this process, device ID} in the private MIME type
// "application/x-tarvo-device"; only this process's token is accepted, so
// a drop from another program (or another run) never yields a device ID.
// GUI thread only.

#include <QPixmap>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "ui/UiTypes.h"

class QMimeData;

namespace ui {

inline constexpr const char* kDeviceMimeType = "application/x-tarvo-device";

// The drag data for a device of this process (the caller owns it).
QMimeData* makeDeviceMime(std::uint32_t deviceId);
// The device ID when the data is a device drag made by this process.
std::optional<std::uint32_t> deviceIdFromMime(const QMimeData* mime);
// Runs a drag of the device from the source window; returns Qt's drop action.
Qt::DropAction startDeviceDrag(WindowHandle source, std::uint32_t deviceId, const QPixmap& pixmap = {});
// Replaces the drag (null: Qt's again) with a hook that gets the source
// window and the drag data, for tests (a real drag cannot run offscreen);
// returns the previous hook. The hook's result is startDeviceDrag's (and
// startRecordPathDrag's, which runs through it too).
using DeviceDragHook = std::function<Qt::DropAction(WindowHandle source, const QMimeData& data)>;
DeviceDragHook setDeviceDragHook(DeviceDragHook hook);

// Dragging a record file from a list of this program to a player: the drag
// carries {magic, token of this process, UTF-8 path} in the private MIME
// type "application/x-tarvo-record-path", and only this process's token is
// accepted, as for devices. Paths longer than kRecordPathMaxBytes are not
// carried.
inline constexpr const char* kRecordPathMimeType = "application/x-tarvo-record-path";
inline constexpr int kRecordPathMaxBytes = 4096;

// The drag data for the record file path (the caller owns it); null for an
// empty or too long path.
QMimeData* makeRecordPathMime(const QString& path);
// The path when the data is a record path drag made by this process.
std::optional<QString> recordPathFromMime(const QMimeData* mime);
// Runs a drag of the record file path from the source window.
Qt::DropAction startRecordPathDrag(WindowHandle source, const QString& path, const QPixmap& pixmap = {});

}  // namespace ui
