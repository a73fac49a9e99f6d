#pragma once
// The two forms that the playback view drives, as the view's hub sees them:
// the channel video form (CChnVideoForm: four panes that play local files or
// replays, the play-control bar) and the channel time-bar form (CChannelForm:
// the rows of record items and the play position on them). The window
// classes implement these; tests put recording doubles in their place.
// Everything runs on the user-interface thread.

#include <cstdint>
#include <string>
#include <vector>

#include "devicemodel/DeviceRecord.h"
#include "rewind3/QueryDateTime.h"
#include "rewind3/RecordItem.h"

namespace rewind3 {

// Where a replay comes from and with which login. Texts are UTF-8; the form
// converts them for Devlink.
struct ReplaySource {
    std::string host;
    int port = 0;
    std::string user;
    std::string password;

    friend bool operator==(const ReplaySource&, const ReplaySource&) = default;
};

class IChnVideoForm {
public:
    virtual ~IChnVideoForm() = default;

    // One-pane layout for 1, 2 x 2 for any other count up to 4.
    virtual void SetLayout(int channelCount) = 0;
    // The play date shown beside the play time.
    virtual void SetPlayDate(const QueryDateTime& date) = 0;
    // Clears the four pane channel numbers and gives pane i channels[i].
    virtual void SetPaneChannels(const std::vector<int>& channels) = 0;
    // The play time shown, as a second of the day (86400 shows 24:00:00).
    virtual void SetPlayTime(int secondOfDay) = 0;
    virtual void SetPlaying(bool playing) = 0;
    virtual void TogglePause() = 0;
    virtual void Step() = 0;
    virtual void ToggleAudio() = 0;
    // Closes every pane's client and resets the play state, speed included.
    virtual void StopAll() = 0;
    // Closes every pane's client whose channel differs from `channel`.
    virtual void StopAllExcept(int channel) = 0;
    // The speed exponent n (-4..4) of the factor 2^n.
    virtual int SpeedExponent() const = 0;
    // The pane that shows `channel`, -1 when none does.
    virtual int PaneOfChannel(int channel) const = 0;
    // The pane's Devlink client handle, 0 while it plays nothing.
    virtual std::intptr_t PaneHandle(int pane) const = 0;

    // Plays a local record file in the channel's pane from `offsetSeconds`.
    virtual void PlayLocal(const std::string& path, int channel, int offsetSeconds) = 0;
    // Starts a replay on the channel's pane from the start key
    // "%04d%02d%02d%02d%02d%02d".
    virtual void StartReplay(const ReplaySource& source, int channel, const std::string& startKey, int recordId) = 0;
    // Moves the channel's running replay on to a new start key.
    virtual void UpdateReplayTime(int channel, const std::string& startKey) = 0;

    // Clip span, seconds of the day.
    virtual void SetClipStart(int secondOfDay) = 0;
    virtual void SetClipEnd(int secondOfDay) = 0;
    virtual int ClipStart() const = 0;
    virtual int ClipEnd() const = 0;
    // Captures the selected pane's picture into `path`; false when the pane
    // plays nothing or the capture fails.
    virtual bool CaptureSelectedPane(const std::string& path) = 0;
    // The three clip exports.
    virtual void ExportLocalClip(const std::vector<RecordItem>& items, const std::string& folder,
                                 const QueryDateTime& date, const std::string& name) = 0;
    virtual void ExportRecorderClip(const std::vector<RecordItem>& items, const devicemodel::DeviceRecord& recorder,
                                    const std::string& folder, const QueryDateTime& date) = 0;
    virtual void ExportServerClip(const ReplaySource& server, const std::string& folder,
                                  const QueryDateTime& date) = 0;
};

class IChannelForm {
public:
    virtual ~IChannelForm() = default;

    // Every row: no channel, not shown, no items.
    virtual void ResetRows() = 0;
    // Channel-keyed items: one row per channel in the order of first
    // appearance, labelled "Channel %d". At most kRowCount channels and
    // kRowItemCapacity items a channel arrive.
    virtual void LoadRecordItems(const std::vector<RecordItem>& items) = 0;
    // Rows that a query filled itself, shown, their types turned into type
    // bits (RebuildBars with translation). At most kRowCount rows of at most
    // kRowItemCapacity items arrive.
    virtual void LoadRows(const std::vector<BarRow>& rows) = 0;
    // Starts, keeps or stops each row's item at `position` (seconds of the
    // day), may move the position on to the next record or to 86400 when
    // none lies ahead; -1 makes every row forget its item. Returns the number
    // of rows that play.
    virtual int AdvanceTo(float& position, int keepReplay) = 0;
    // Rows that hold a channel.
    virtual int UsedRowCount() const = 0;
    // 0 shows all rows, -1 none, another value the rows of that channel.
    virtual void SelectChannel(int channel) = 0;
    // The items of the first shown row within [clipStart, clipEnd] (seconds
    // of the day), its label in `label`; as offsets within their files
    // unless `absolute`.
    virtual std::vector<RecordItem> CollectClipItems(int clipStart, int clipEnd, std::string& label,
                                                     bool absolute) = 0;
};

}  // namespace rewind3
