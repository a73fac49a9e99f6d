#pragma once
// The device list pane of the main frame (pane 20007): one row per video
// source, that is each IP camera and each channel of every encoder, relay
// server and recorder, with its kind, name, address, channel number and
// recording state. Rows of recording sources are drawn in red on the
// list's alternating shades. The context menu starts and stops manual
// recording of the selected rows, stops every recording, and opens the
// configuration, the web page and record playback of the clicked row.
// Each row's sort record holds its source, owned by the frame's device
// map; a source's rows go before the object is freed. GUI thread only.

#include <cstdint>

#include "client/shell/CommandIds.h"
#include "devicemodel/IDeviceList.h"
#include "toolkit/CListViewEx.h"
#include "ui/CmdTarget.h"

namespace devicemodel {
class CIDevice;
class DeviceMap;
class IMainFrame;
}  // namespace devicemodel

namespace client {

class CDeviceView : public CListViewEx, public ui::CmdTarget, public devicemodel::IDeviceList {
public:
    static constexpr int kWindowId = 20007;
    enum Column { kColumnKind,
                  kColumnName,
                  kColumnHost,
                  kColumnChannel,
                  kColumnRecording,
                  kColumnCount };
    static constexpr ui::ColorRef kRecordingText = 0x0000C0;

    explicit CDeviceView(devicemodel::IMainFrame& frame);
    ~CDeviceView() override;

    const char* GetRuntimeClassName() const override { return "CDeviceView"; }
    // The report with its five columns and image list.
    bool Create(std::uint32_t style, const ui::Rect& rect, ui::WindowHandle parent, int id) override;

    // The rows of every device of the map, in ID order. Nothing without a map.
    void FillFromDevices(const devicemodel::DeviceMap* devices);
    // Appends an IP camera's row, or one row per channel of an encoder,
    // relay server or recorder; stops at a row that cannot be inserted.
    void AddDeviceWithChannels(devicemodel::CIDevice* device) override;
    // Appends the row of a new channel of a relay server or recorder; the
    // new row's index plus one, 0 when it has no parent or no row was made.
    int AddChannel(devicemodel::CIDevice* channel);
    int FindDevice(devicemodel::CIDevice* source) override;
    // Deletes the source's first row.
    void DeleteDevice(devicemodel::CIDevice* source) override;
    // An IP camera's row, or the rows of a server's channels (as many as
    // it has channels).
    void DeleteDeviceAndChannels(devicemodel::CIDevice* device) override;
    // Changes the source's row by kind: the recording column (record kinds),
    // nothing (kinds 3 and 5, which no caller sends), or its name, address
    // and channel columns (any other).
    void UpdateDeviceColumn(devicemodel::CIDevice* source, devicemodel::DeviceListUpdate kind, int value) override;
    void SetColumnText(int row, int column, const std::u16string& text) override;
    // Headers and the recording states again after a language change.
    void RetranslateTexts();

    // The source of a row; null for none.
    devicemodel::CIDevice* SourceOf(int row) const;
    // The row of the last click or right-click, -1 for none.
    int ClickedRow() const { return m_clickedRow; }

    bool onCmdMsg(unsigned id, ui::CmdUI* ui) override;
    bool hasCommandHandler(unsigned id) const override;

    void OnColumnClick(ui::NmListView* nm, ui::LResult* result) override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

    // The direction of the address sort, shared by every device list of the
    // process: each click inverts it; clear sorts ascending.
    static bool s_bAddressSortFlag;

private:
    void AddDevice(devicemodel::CIDevice* channel) override { AddChannel(channel); }

    // Appends a row for the source with the kind text; false when it failed.
    bool AppendRow(devicemodel::CIDevice* source, const QString& kind);
    void SetText(int row, int column, const QString& text) { setItemText(row, column, text); }
    // The clicked row's source when the clicked row still exists.
    devicemodel::CIDevice* ClickedSource() const;
    bool HasClickedRow() const { return m_clickedRow >= 0 && m_clickedRow < getItemCount(); }
    QString RecordingText(const devicemodel::CIDevice& source) const;

    void OnContextMenu(const ui::NmListView& nm);
    void PostForSelectedRows(ui::WParam recordOff);
    void PostForClickedRow(uint32_t message);
    void OnStopAllRecording();
    void OnWebPage();
    void OnRecordPlayback();
    static int CompareAddress(ui::LParam a, ui::LParam b, ui::LParam descending);

    devicemodel::IMainFrame& m_frame;
    int m_clickedRow = -1;
};

}  // namespace client
