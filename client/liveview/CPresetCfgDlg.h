#pragma once
// The preset dialog (template 286): lists, adds, renames and deletes the
// named presets that a recorder keeps for one of its channels. Refusals of
// the recorder are reported with strings 365 to 368; a failed row keeps
// what it showed. GUI thread only.

#include <QString>
#include <functional>

#include "ui/Dialog.h"

namespace client {

class CIDevice;

class CPresetCfgDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 286;
    enum : int { kList = 1328, kAdd = 1057, kDelete = 1058, kModify = 1059, kName = 1078, kSelectAll = 1330 };
    enum : int { kStrGetFailed = 365, kStrRenameFailed = 366, kStrAddFailed = 367, kStrDeleteFailed = 368 };
    static constexpr int kMaxPresets = 100;

    // channel: a recorder's channel; errorBox shows a string in the
    // application's error box.
    CPresetCfgDlg(CIDevice& channel, std::function<void(int)> errorBox, ui::WindowHandle parent);

    // The name as the list shows it: empty when the recorder's text is not
    // terminated within its 128 bytes or takes more than 127 characters.
    static QString PresetName(const char* name, size_t bytes);

protected:
    bool onInitDialog() override;
    void doDataExchange(ui::DataExchange& dx) override;

private:
    void Add();
    void Modify();
    void Delete();
    void SelectAll();
    void RowClicked(int row);
    CIDevice* Recorder() const;

    QString m_name;
    CIDevice& m_channel;
    int m_selectAll = 0;
    std::function<void(int)> m_errorBox;
};

}  // namespace client
