#pragma once
// The query page of the main window (dialog 131): a day, the device tree
// built once from the Client's [Device] table (with the command line's
// preselected channel), or, with "远程查询" ticked, the channels of a
// record file server fetched by "获取设备名"; Search hands at most four
// ticked channels to the view's hub, which queries the local recordings,
// the recorder or the record file server and fills the time bars. Presets
// of other programs (copy-data 34357) fill the server address and port.
// The address and port are kept in [UiConfig] of the settings file.
//
// GUI thread only. The requests to a record file server or recorder (the
// channel list and the record queries) run one at a time on a worker
// (m_requests): Search and "获取设备名" are disabled and the busy cursor
// shown until the answer is in; the local scans run here. A page that goes
// while a request waits on a silent name server leaves it to end by itself.

#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "playback/CopyData.h"
#include "playback/QueryTree.h"
#include "rewind3/PlayerViewHub.h"
#include "rewind3/QueryDateTime.h"
#include "rewind3/windows/CCheckBoxTree.h"
#include "ui/Cursor.h"
#include "ui/Dialog.h"
#include "ui/WorkerQueue.h"

class CQueryRecFileDlg : public ui::Dialog {
public:
    // What the page uses of the view.
    class Host {
    public:
        virtual ~Host() = default;
        // The open button: the pop-up pane asks for a file and plays it.
        virtual void OpenFileDialog() = 0;
        // The hub the searches go to; null while there is none.
        virtual rewind3::PlayerViewHub* Hub() = 0;
        virtual void ShowMessage(const playback::PlayerMessage& message) = 0;
        // A search without a ticked channel: the time bars go.
        virtual void ClearTimeBars() = 0;
    };

    static constexpr int kTemplateId = 131;
    static constexpr int kDate = 1003;
    static constexpr int kRemote = 1031;
    static constexpr int kAddress = 1036;
    static constexpr int kPort = 1038;
    static constexpr int kGetNames = 1076;
    static constexpr int kDeviceTree = 1075;
    static constexpr int kServerTree = 1077;
    static constexpr int kSearch = 1005;
    static constexpr int kOpen = 1000;
    static constexpr int kDefaultPort = 5000;

    // `settingsFile` is Rewind.ini; `commandLine` the program's (for the
    // "-Soft-ID=…&CHANNEL=…" preselection).
    CQueryRecFileDlg(Host& host, std::filesystem::path settingsFile, std::string commandLine);

    bool Create(ui::WindowHandle parent);

    void OnSearch();
    void OnGetDeviceNames();
    void OnRemoteQuery();
    // A 34357 block: applied now (address and port) or stored.
    void ApplyPreset(const playback::PresetBlock& block);

    CCheckBoxTree& DeviceTree() { return m_deviceTree; }
    CCheckBoxTree& ServerTree() { return m_serverTree; }
    const playback::QueryTree& DeviceModel() const { return m_devices; }
    int ScrollPos() const { return m_scrollPos; }
    int DesignHeight() const { return m_designHeight; }
    std::size_t StoredPresets() const { return m_storedPresets.size(); }

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

protected:
    bool onInitDialog() override;

private:
    void LoadDeviceTree();
    static void Fill(CCheckBoxTree& tree, const playback::QueryTree& model,
                     std::vector<CCheckBoxTree::Item>* items = nullptr);
    rewind3::QueryDateTime StartTime() const;
    void WriteServerFields() const;
    void Message(int stringId, const QString& argument = {});
    // Runs a record query's request on the worker; `finish` shows its reply.
    void RunRecordQuery(const rewind3::RecordRequest& request,
                        std::function<rewind3::QueryOutcome(rewind3::PlayerViewHub&, const rewind3::RecordReply&)> finish);
    // Search and "获取设备名" while a request runs: disabled, the busy cursor shown.
    void ShowRequestRunning(bool running);
    // The page scrolls when its pane is lower than its design height.
    void OnSize();
    void OnVScroll(int code, int thumb);
    void ScrollBy(int delta);

    Host& m_host;
    std::filesystem::path m_settingsFile;
    std::string m_commandLine;
    CCheckBoxTree m_deviceTree;
    CCheckBoxTree m_serverTree;
    playback::QueryTree m_devices;
    playback::QueryTree m_servers;
    std::vector<playback::PresetBlock> m_storedPresets;
    playback::PresetBlock m_currentPreset{};
    int m_designHeight = 0;  // the template's height: what the page scrolls over
    int m_clientHeight = 0;
    int m_scrollPos = 0;
    int m_scrollOffset = 0;  // how far the content moved, negative downwards
    std::optional<ui::WaitCursor> m_requestCursor;
    // Its jobs work on copies; a name lookup cannot be interrupted.
    ui::WorkerQueue m_requests{ui::WorkerQueue::RunningJob::abandon};
};
