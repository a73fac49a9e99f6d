#include "client/liveview/CPresetCfgDlg.h"

#include <cstring>
#include <memory>

#include "Translate.h"
#include "client/store/CIDevice.h"
#include "devlink/recorder.h"
#include "store/CommonHelpers.h"
#include "ui/Codes.h"
#include "ui/DataExchange.h"
#include "ui/MessageBox.h"
#include "ui/MessageStructs.h"
#include "ui/controls/ListCtrl.h"

namespace client {

namespace {
constexpr int kNameChars = 127;
constexpr int kColumnWidth = 100;
}  // namespace

CPresetCfgDlg::CPresetCfgDlg(CIDevice& channel, std::function<void(int)> errorBox, ui::WindowHandle parent)
    : Dialog(kTemplateId, parent), m_channel(channel), m_errorBox(std::move(errorBox))
{
    onCommand(ui::BN_CLICKED, kAdd, [this] { Add(); });
    onCommand(ui::BN_CLICKED, kModify, [this] { Modify(); });
    onCommand(ui::BN_CLICKED, kDelete, [this] { Delete(); });
    onCommand(ui::BN_CLICKED, kSelectAll, [this] { SelectAll(); });
    onNotify(ui::NM_CLICK, kList, [this](const ui::NotifyHeader& header) {
        RowClicked(reinterpret_cast<const ui::NmListView&>(header).iItem);
        return ui::LResult{0};
    });
}

QString CPresetCfgDlg::PresetName(const char* name, size_t bytes)
{
    const size_t length = strnlen(name, bytes);
    if (length == bytes) return {};  // no terminator
    const auto utf8 = tarvo::store::AnsiToUtf8(std::string_view(name, length));
    if (!utf8) return {};
    const QString text = QString::fromUtf8(utf8->data(), qsizetype(utf8->size()));
    return text.size() > kNameChars ? QString() : text;
}

CIDevice* CPresetCfgDlg::Recorder() const { return m_channel.GetParent(); }

bool CPresetCfgDlg::onInitDialog()
{
    Dialog::onInitDialog();
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    ui::ListCtrl list(getDlgItem(kList));
    list.setExtendedStyle(list.getExtendedStyle() | ui::LVS_EX_GRIDLINES | ui::LVS_EX_CHECKBOXES |
                          ui::LVS_EX_FULLROWSELECT);
    list.insertColumn(0, tr(140), ui::LVCFMT_LEFT, kColumnWidth);
    list.insertColumn(1, tr(294), ui::LVCFMT_LEFT, kColumnWidth);
    auto presets = std::make_unique<PresetList>();
    std::memset(presets.get(), 0, sizeof *presets);
    CIDevice* recorder = Recorder();
    if (!recorder || !recorder->GetPTZPresets(m_channel.GetChannelNum(), presets.get(), 0)) {
        m_errorBox(kStrGetFailed);
        return true;
    }
    const int count = std::clamp(presets->count, 0, kMaxPresets);  // the recorder may claim more
    for (int i = 0; i < count; ++i) {
        const PresetEntry& entry = presets->entries[i];
        const int row = list.insertItem(list.getItemCount(), QString::number(entry.preset));
        list.setItemText(row, 1, PresetName(entry.name, sizeof entry.name));
    }
    return true;
}

void CPresetCfgDlg::doDataExchange(ui::DataExchange& dx)
{
    dx.text(kName, m_name);
    dx.check(kSelectAll, m_selectAll);
}

void CPresetCfgDlg::RowClicked(int row)
{
    if (row < 0) return;
    setDlgItemText(kName, ui::ListCtrl(getDlgItem(kList)).getItemText(row, 1));
}

void CPresetCfgDlg::Add()
{
    if (!updateData(true)) return;
    CIDevice* recorder = Recorder();
    int32_t number = 0;
    const std::u16string name = m_name.toStdU16String();
    if (!recorder || !recorder->SetPTZPreset(m_channel.GetChannelNum(), &number, name.c_str(), 0)) {
        ui::messageBox(handle(), tr(kStrAddFailed), ui::MB_OK);
        return;
    }
    ui::ListCtrl list(getDlgItem(kList));
    const int row = list.insertItem(list.getItemCount(), QString::number(number));
    list.setItemText(row, 1, m_name);
}

void CPresetCfgDlg::Modify()
{
    if (!updateData(true)) return;
    ui::ListCtrl list(getDlgItem(kList));
    const int row = list.getNextItem(-1, ui::LVNI_SELECTED);
    if (row < 0) return;
    int32_t number = list.getItemText(row, 0).toInt();
    const std::u16string name = m_name.toStdU16String();
    CIDevice* recorder = Recorder();
    if (!recorder || !recorder->SetPTZPreset(m_channel.GetChannelNum(), &number, name.c_str(), 0)) {
        ui::messageBox(handle(), tr(kStrRenameFailed), ui::MB_OK);
        return;
    }
    list.setItemText(row, 1, m_name);
}

void CPresetCfgDlg::Delete()
{
    ui::ListCtrl list(getDlgItem(kList));
    CIDevice* recorder = Recorder();
    if (!recorder) return;
    // From the top; a refused row is reported once and passed over (the
    // scan does not come back to it).
    int row = 0;
    while (row < list.getItemCount()) {
        if (!list.getCheck(row)) {
            ++row;
            continue;
        }
        if (recorder->RemovePTZPreset(m_channel.GetChannelNum(), list.getItemText(row, 0).toInt(), 0)) {
            list.deleteItem(row);  // the next row moves up into its place
            continue;
        }
        m_errorBox(kStrDeleteFailed);
        ++row;
    }
}

void CPresetCfgDlg::SelectAll()
{
    if (!updateData(true)) return;
    ui::ListCtrl list(getDlgItem(kList));
    for (int row = 0; row < list.getItemCount(); ++row) list.setCheck(row, m_selectAll != 0);
}

}  // namespace client
