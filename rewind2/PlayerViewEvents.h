#pragma once
// What the search thread and the download threads tell the playback view,
// and what the view's waits ask of the window layer. The view implements it
// on the window layer: each call from a worker thread becomes a
// ui::sendTimeout (or ui::post where noted) of the message named beside it,
// so no worker touches a widget. Tests record the calls.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "recordserver/RecordServerProtocol.h"

namespace rewind2 {

// The program's strings that the search and download outcomes name.
enum ViewString : int {
    kStringSearching = 16,        // "正在查询，请稍后再试!"
    kStringCannotConnect = 21,    // "连接录像服务器失败!"
    kStringNormalRecord = 22,     // "正常"
    kStringAlarmRecord = 23,      // "报警"
    kStringQueryNotSent = 24,     // "发送查询条件失败!"
    kStringTooManyTasks = 26,     // "任务已达最大数"
    kStringTaskExists = 28,       // "下载任务已存在"
    kStringDownloadFailed = 110,  // "下载录像文件失败!"
};

class IPlayerViewEvents {
public:
    virtual ~IPlayerViewEvents() = default;

    // Search thread. 1327: a search started; the device name of a server
    // query or of a local search by device (wParam 2), empty otherwise
    // (wParam 0).
    virtual void SearchStarted(const std::string& deviceName) = 0;
    // Search thread: entries in arrival order, each to be listed and marked
    // on the time-section control (InsertRecordEntry with its flag set).
    virtual void SearchEntries(std::vector<recordserver::RECORDFILEINFO> entries) = 0;
    // Search thread. 1328: the search ended (also early); no entry follows.
    virtual void SearchEnded() = 0;
    // Search thread, after SearchEnded: a message box owned by the view
    // (empty caption, exclamation icon), shown by the GUI thread (posted).
    virtual void SearchMessage(int stringId) = 0;

    // Download threads. 1228 to the downloading pane: the task of the server
    // path has begun (its size arrived).
    virtual void DownloadTaskStarted(const std::string& serverPath) = 0;
    // 1225 to the downloading pane: the task's file is complete.
    virtual void DownloadTaskDone(const std::string& serverPath) = 0;
    // 1226 to the downloaded pane, right after DownloadTaskDone.
    virtual void FileDownloaded(uint64_t size, const std::string& localPath) = 0;
    // 1224 posted to the view: a transfer ended early (string 110).
    virtual void DownloadFailed() = 0;
    // 1228 posted to the view: the record server could not be reached
    // (string 21).
    virtual void ServerUnreachable() = 0;

    // GUI thread: waits until done() holds, serving the calls above that
    // worker threads make meanwhile (ui::waitServingSends).
    virtual void WaitServingSends(const std::function<bool()>& done) = 0;
};

}  // namespace rewind2
