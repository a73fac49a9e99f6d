#pragma once
// The preset dialog (template 286): lists, adds, renames and deletes the
// named presets that a recorder keeps for one of its channels. Refusals of
// the recorder are reported with strings 365 to 368; a failed row keeps
// what it showed. The recorder's requests run off the GUI thread, behind
// the channel's other PTZ requests; while one runs the dialog is busy (its
// list and buttons disabled, a busy cursor) and its answer comes back by
// message, so a recorder that does not answer never holds up the GUI and
// the dialog can be closed meanwhile. GUI thread only.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ui/Dialog.h"

namespace devicemodel {
class CIDevice;
}  // namespace devicemodel

namespace client {

class CPresetCfgDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 286;
    enum : int { kList = 1328,
                 kAdd = 1057,
                 kDelete = 1058,
                 kModify = 1059,
                 kName = 1078,
                 kSelectAll = 1330 };
    enum : int { kStrGetFailed = 365,
                 kStrRenameFailed = 366,
                 kStrAddFailed = 367,
                 kStrDeleteFailed = 368 };
    static constexpr int kMaxPresets = 100;

    // Queues work to run off the GUI thread in the channel's order of PTZ
    // requests (PtzCommandQueue).
    using Sender = std::function<void(std::function<void()>)>;

    // channel: a recorder's channel; errorBox shows a string in the
    // application's error box.
    CPresetCfgDlg(devicemodel::CIDevice& channel, Sender send, std::function<void(int)> errorBox, ui::WindowHandle parent);

    // A request to the recorder is under way.
    bool Busy() const { return m_busy; }
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

    // The name as the list shows it: empty when the recorder's text is not
    // terminated within its 128 bytes or takes more than 127 characters.
    static QString PresetName(const char* name, size_t bytes);

protected:
    bool onInitDialog() override;
    void doDataExchange(ui::DataExchange& dx) override;

private:
    struct Reply;
    // Runs `work` on the sender's thread and hands its reply to Answered().
    void Request(std::function<void(Reply&)> work);
    void Answered(const Reply& reply);
    void ShowBusy(bool busy);
    void Add();
    void Modify();
    void Delete();
    void SelectAll();
    void RowClicked(int row);
    devicemodel::CIDevice* Recorder() const;

    QString m_name;
    devicemodel::CIDevice& m_channel;
    Sender m_send;
    bool m_busy = false;
    ui::MsgId m_msgReply = 0;
    int m_selectAll = 0;
    std::function<void(int)> m_errorBox;
};

}  // namespace client
