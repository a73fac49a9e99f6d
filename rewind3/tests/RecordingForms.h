/*
 * Stands in for the windows behind the player's interfaces, so that logic driving them can run
 * with no window, video or timer. Three classes append to a Log given by reference, each behind
 * its own prefix ("video ", "bars ", "host "); tests that hand the same Log to all three can
 * compare the order of calls across them. Arguments that the text does not carry in full are kept
 * in public fields, and the answers come from fields set beforehand. The const getters add no
 * line, so reading a value does not disturb an expected log.
 */
#pragma once
// Recording doubles of the two forms and the view's host: every call is
// kept in order as a line of text, and the values the hub reads are
// fields the test sets.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "playback/PlayerViewHost.h"
#include "rewind3/PlayerForms.h"

namespace rewind3::testing {

using Log = std::vector<std::string>;

class RecordingVideoForm : public IChnVideoForm {
public:
    // The log is held by reference and not owned: it must outlive the form, and clearing it
    // between steps also resets what later comparisons see.
    explicit RecordingVideoForm(Log& log) : m_log(log) {}

    int speedExponent = 0;
    // Channels missing here are reported as shown by no pane (-1), so a test enters just the ones
    // it wants visible.
    std::map<int, int> paneOfChannel;         // channel -> pane
    std::map<int, std::intptr_t> paneHandle;  // pane -> client handle
    // Both the setters and the test write these, and ClipStart and ClipEnd read them back, so a
    // mark set through the interface is seen by the next read.
    int clipStart = 0, clipEnd = 0;
    bool captureSucceeds = true;
    std::string capturedPath;
    std::vector<int> layout;        // SetLayout counts
    std::vector<int> paneChannels;  // the last SetPaneChannels
    std::vector<RecordItem> exportedItems;

    void SetLayout(int count) override
    {
        layout.push_back(count);
        Add("SetLayout " + std::to_string(count));
    }
    void SetPlayDate(const QueryDateTime& date) override { Add("SetPlayDate " + date.DateText()); }
    void SetPaneChannels(const std::vector<int>& channels) override
    {
        // Replaces the earlier list; an empty list leaves the bare line "video SetPaneChannels"
        // with no trailing blank.
        paneChannels = channels;
        std::string text = "SetPaneChannels";
        for (int c : channels)
            text += " " + std::to_string(c);
        Add(text);
    }
    void SetPlayTime(int second) override { Add("SetPlayTime " + std::to_string(second)); }
    void SetPlaying(bool playing) override { Add(std::string("SetPlaying ") + (playing ? "1" : "0")); }
    void TogglePause() override { Add("TogglePause"); }
    void Step() override { Add("Step"); }
    void ToggleAudio() override { Add("ToggleAudio"); }
    void StopAll() override { Add("StopAll"); }
    void StopAllExcept(int channel) override { Add("StopAllExcept " + std::to_string(channel)); }
    int SpeedExponent() const override { return speedExponent; }
    int PaneOfChannel(int channel) const override
    {
        const auto it = paneOfChannel.find(channel);
        return it == paneOfChannel.end() ? -1 : it->second;
    }
    std::intptr_t PaneHandle(int pane) const override
    {
        // find is used rather than operator[], which could not be called in a const method and
        // would insert an entry; an unknown pane gives 0, the value for nothing playing.
        const auto it = paneHandle.find(pane);
        return it == paneHandle.end() ? 0 : it->second;
    }
    void PlayLocal(const std::string& path, int channel, int offset) override
    {
        Add("PlayLocal " + path + " " + std::to_string(channel) + " " + std::to_string(offset));
    }
    void StartReplay(const ReplaySource& s, int channel, const std::string& key, int recordId) override
    {
        // With host h, port 554, user u, password p, channel 1, key 20260101100000 and record 0
        // the line is "video StartReplay h:554 u/p 1 20260101100000 0".
        Add("StartReplay " + s.host + ":" + std::to_string(s.port) + " " + s.user + "/" + s.password + " " +
            std::to_string(channel) + " " + key + " " + std::to_string(recordId));
    }
    void UpdateReplayTime(int channel, const std::string& key) override
    {
        Add("UpdateReplayTime " + std::to_string(channel) + " " + key);
    }
    void SetClipStart(int second) override
    {
        clipStart = second;
        Add("SetClipStart " + std::to_string(second));
    }
    void SetClipEnd(int second) override
    {
        clipEnd = second;
        Add("SetClipEnd " + std::to_string(second));
    }
    int ClipStart() const override { return clipStart; }
    int ClipEnd() const override { return clipEnd; }
    bool CaptureSelectedPane(const std::string& path) override
    {
        // The path is kept beside the log, not in its line, so a log comparison holds whatever
        // file name the caller made up.
        capturedPath = path;
        Add("Capture");
        return captureSucceeds;
    }
    void ExportLocalClip(const std::vector<RecordItem>& items, const std::string& folder, const QueryDateTime& date,
                         const std::string& name) override
    {
        // The recorder export writes the same field, so it holds the items of whichever of the two
        // exports came last; the line itself carries just their number.
        exportedItems = items;
        Add("ExportLocalClip " + folder + " " + date.DateText() + " " + name + " " + std::to_string(items.size()));
    }
    void ExportRecorderClip(const std::vector<RecordItem>& items, const devicemodel::DeviceRecord& recorder,
                            const std::string& folder, const QueryDateTime& date) override
    {
        exportedItems = items;
        Add("ExportRecorderClip " + folder + " " + date.DateText() + " " + std::to_string(recorder.ID) + " " +
            std::to_string(items.size()));
    }
    void ExportServerClip(const ReplaySource& s, const std::string& folder, const QueryDateTime& date) override
    {
        Add("ExportServerClip " + s.host + ":" + std::to_string(s.port) + " " + s.user + "/" + s.password + " " +
            folder + " " + date.DateText());
    }

private:
    // Takes the line by value and appends it to the prefix by moving, so callers can pass a
    // literal or a built string alike.
    void Add(std::string line) { m_log.push_back("video " + std::move(line)); }
    Log& m_log;
};

class RecordingBars : public IChannelForm {
public:
    explicit RecordingBars(Log& log) : m_log(log) {}

    // Returned by both AdvanceTo and UsedRowCount. Loading items or rows does not change it, so a
    // test that needs another row count sets it itself.
    int usedRows = 1;
    // What AdvanceTo does with a position it is given (beside recording
    // it): nothing by default.
    std::function<void(float&)> advance;
    std::vector<float> positions;  // every position given, -1 included
    std::vector<int> keepReplay;
    std::vector<RecordItem> loadedItems;
    std::vector<BarRow> loadedRows;
    // Counts LoadRecordItems and LoadRows together; the log tells which of the two it was.
    int loads = 0;
    std::vector<RecordItem> clipItems;
    std::string clipLabel;

    void ResetRows() override { Add("ResetRows"); }
    void LoadRecordItems(const std::vector<RecordItem>& items) override
    {
        loadedItems = items;
        ++loads;
        Add("LoadRecordItems " + std::to_string(items.size()));
    }
    void LoadRows(const std::vector<BarRow>& rows) override
    {
        loadedRows = rows;
        ++loads;
        Add("LoadRows " + std::to_string(rows.size()));
    }
    int AdvanceTo(float& position, int keep) override
    {
        // The position is stored as it was given, before advance may change it, whereas the log
        // line below shows the value after the change, cut to whole seconds: 61.7 is logged as 61,
        // and -1 stays -1.
        positions.push_back(position);
        keepReplay.push_back(keep);
        // Calling an empty std::function throws, so the default of no function has to be tested
        // for.
        if (advance)
            advance(position);
        Add("AdvanceTo " + std::to_string(static_cast<int>(position)));
        return usedRows;
    }
    int UsedRowCount() const override { return usedRows; }
    void SelectChannel(int channel) override { Add("SelectChannel " + std::to_string(channel)); }
    std::vector<RecordItem> CollectClipItems(int start, int end, std::string& label, bool absolute) override
    {
        // The label is an output argument and is overwritten on each call, also when clipItems is
        // empty.
        label = clipLabel;
        Add("CollectClipItems " + std::to_string(start) + " " + std::to_string(end) + " " +
            (absolute ? "absolute" : "offsets"));
        return clipItems;
    }

private:
    void Add(std::string line) { m_log.push_back("bars " + std::move(line)); }
    Log& m_log;
};

class RecordingHost : public playback::IPlayerViewHost {
public:
    explicit RecordingHost(Log& log) : m_log(log) {}

    bool timerArmed = false;
    unsigned interval_ms = 0;
    // Does not move by itself: code that measures time between two TickCount calls sees 0 ms until
    // the test adds to it.
    std::uint32_t tick = 1000;  // the host's clock, moved by the test
    std::vector<std::pair<int, std::intptr_t>> posted;
    std::vector<playback::PlayerMessage> messages;
    bool clipDialogConfirms = true;
    std::string clipFolder = "/clips";

    void SetClockTimer(unsigned ms) override
    {
        timerArmed = true;
        interval_ms = ms;
        Add("SetClockTimer " + std::to_string(ms));
    }
    void KillClockTimer() override
    {
        timerArmed = false;
        Add("KillClockTimer");
    }
    std::uint32_t TickCount() const override { return tick; }
    void PostPlayerCommand(int code, std::intptr_t arg) override
    {
        // The command is stored and not delivered; a test that wants its effect has to hand the
        // code and argument on itself.
        posted.emplace_back(code, arg);
        Add("Post " + std::to_string(code) + " " + std::to_string(arg));
    }
    void ToggleFullScreen(int leaveOnly) override { Add("ToggleFullScreen " + std::to_string(leaveOnly)); }
    void ShowMessage(const playback::PlayerMessage& message) override
    {
        messages.push_back(message);
        Add("ShowMessage " + std::to_string(message.stringId));
    }
    bool AskClipFolder(std::string& folder) override
    {
        // Logged before the answer is chosen, so a cancelled dialog leaves a line too. On cancel
        // the caller's folder keeps its old value and false is returned.
        Add("AskClipFolder");
        if (clipDialogConfirms)
            folder = clipFolder;
        return clipDialogConfirms;
    }

private:
    void Add(std::string line) { m_log.push_back("host " + std::move(line)); }
    Log& m_log;
};

}  // namespace rewind3::testing
