#pragma once
// Rewind2's query pane (dialog 131): a time range, a device (the devices of
// the Client's database, presets of other programs), a channel, a record
// type and either a range of record drives (local search) or, with the
// remote box 1031 checked, a record server's address and port. Its search
// button checks the input and has the view start the search; while one
// runs it reads "停止(&S)" and stops it. The remote box, the exact-name box
// and the mapped-address box are in the template but never shown, so an
// operator searches the record drives only.
//
// GUI thread only.

#include <QString>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "playback/CopyData.h"
#include "recordserver/RecordServerProtocol.h"
#include "rewind2/LocalRecordSearch.h"
#include "rewind2/windows/CFileProcessDlg.h"
#include "rewind2/windows/PaneScroll.h"
#include "ui/Dialog.h"

namespace rewind2 {

struct SearchStart;

// A 2068-byte device preset that another program sends (copy-data 34357),
// read field by field; texts end within their fields. Where the channel
// value is used, a channel count is clamped to 1..64 and a channel index to
// 0..63.
struct DevicePreset {
    std::string deviceName;       // 0
    std::string secondName;       // 512
    uint32_t channelValue = 0;    // 1024
    std::string recorderAddress;  // 1028
    std::string mappedAddress;    // 1540
    uint32_t port = 0;            // 2052
    bool makeCurrent = false;     // 2056
    uint32_t deviceType = 0;      // 2060: 2 a device without channel choice
    bool wholeDevice = false;     // 2064
};
DevicePreset DecodeDevicePreset(const playback::PresetBlock& block);

class CQueryRecFileDlg : public ScrollingPaneDlg {
public:
    // What the pane uses of the view.
    class Host {
    public:
        virtual ~Host() = default;
        // The open button: the file dialog, whose file plays.
        virtual void OpenFileDialog() = 0;
        // The file list whose checked rows the export button copies; null
        // until the frame made it.
        virtual const CFileListDlg* FileList() const = 0;
        // Where the export's folder browser opens.
        virtual std::string DownloadFolder() const = 0;
        // Result 1 when the search runs; otherwise 0, and the view has
        // shown the reason when there is one.
        virtual SearchStart StartRemoteQuery(const std::string& address, uint16_t port, const recordserver::RECSRV_QUERY& query) = 0;
        // 1 when the search runs; 0 while another runs or when its thread
        // could not start.
        virtual int StartLocalSearch(const LocalSearchRecord& query) = 0;
        virtual void StopQuery() = 0;
        // 1 when no search runs; otherwise string 16 and 0.
        virtual int CheckNotSearching() = 0;
    };

    static constexpr int kTemplateId = 131;
    static constexpr int kStartDate = 1003;
    static constexpr int kStartTime = 1006;
    static constexpr int kEndDate = 1004;
    static constexpr int kEndTime = 1007;
    static constexpr int kSearchMode = 1008;
    static constexpr int kDeviceName = 1011;
    static constexpr int kDeviceAddress = 1012;
    static constexpr int kChannel = 1009;
    static constexpr int kRecordType = 1016;
    static constexpr int kExact = 1013;
    static constexpr int kRemote = 1031;
    static constexpr int kFirstDriveLabel = 1033;
    static constexpr int kFirstDrive = 1014;
    static constexpr int kLastDriveLabel = 1034;
    static constexpr int kLastDrive = 1015;
    static constexpr int kAddressLabel = 1035;
    static constexpr int kAddress = 1036;
    static constexpr int kPortLabel = 1037;
    static constexpr int kPort = 1038;
    static constexpr int kMapped = 1042;
    static constexpr int kSearch = 1005;
    static constexpr int kOpen = 1000;
    static constexpr int kExport = 1001;
    static constexpr int kDeviceLabel = 1;

    // `settingsFile` is Rewind.ini; `commandLine` the program's.
    CQueryRecFileDlg(Host& host, std::filesystem::path settingsFile, std::string commandLine);

    bool Create(ui::WindowHandle parent);

    void OnSearch();
    // The remote box changed: shows the controls of the chosen mode.
    void ShowModeControls();
    void ApplyPreset(const playback::PresetBlock& block);
    void OnDeviceChanged(int combo);
    void OnMappedAddress();
    // The view reports the end of a search.
    void SearchEnded();
    void Retranslate();

    // The scroll steps of a pane `range` pixels shorter than the dialog:
    // a line is range / 20, a page range / 10, each at least 5 when the
    // quotient is below 6.
    int FullHeight() const { return m_scroll.DesignedHeight(); }

    bool IsSearching() const { return m_searching; }
    const std::vector<char>& DriveLetters() const { return m_drives; }

protected:
    bool onInitDialog() override;

private:
    void FillFixedLists();
    void LoadDeviceNames();
    void PreselectFromCommandLine();
    void FillChannels(uint32_t count);
    void SetAddress(const DevicePreset& preset);
    // The OLE date of a date control and a time control; false when they
    // form none.
    bool ReadTime(int dateId, int timeId, double& date) const;
    void Message(int stringId, int focusId);

    Host& m_host;
    CFileProcessDlg m_exportDlg;  // the export of 1001
    std::filesystem::path m_settingsFile;
    std::string m_commandLine;
    std::vector<playback::PresetBlock> m_presets;  // stored in arrival order
    bool m_hasCurrentPreset = false;
    DevicePreset m_currentPreset;
    std::vector<char> m_drives;
    bool m_searching = false;
};

}  // namespace rewind2
