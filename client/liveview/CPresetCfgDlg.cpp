/*
 * Each action of the dialog captures plain values on the GUI thread, wraps one recorder call in a
 * lambda and passes it to Request(), which marks the dialog busy and gives the work to the
 * injected sender. The worker fills a Reply and posts its pointer; windowProc takes ownership,
 * ends the busy state and lets Answered() change the list. Rows are therefore added, renamed or
 * removed only after the recorder has agreed. The preset number in column 0 is the key that ties a
 * reply to its row.
 */
#include "client/liveview/CPresetCfgDlg.h"

#include <QWidget>
#include <algorithm>
#include <cstring>
#include <memory>

#include "devicemodel/CIDevice.h"
#include "devlink/recorder.h"
#include "store/CommonHelpers.h"
#include "textids/Client.h"
#include "toolkit/Translate.h"
#include "ui/Codes.h"
#include "ui/DataExchange.h"
#include "ui/MessageBox.h"
#include "ui/MessageStructs.h"
#include "ui/Messages.h"
#include "ui/Post.h"
#include "ui/controls/ListCtrl.h"

namespace client {

namespace {
// Counted in characters after conversion to QString, not in the bytes the recorder sent.
constexpr int kNameChars = 127;
constexpr int kColumnWidth = 100;
}  // namespace

// What a request brought back from the recorder.
struct CPresetCfgDlg::Reply {
    // Says which of the fields below carry meaning; the others keep their defaults.
    enum class Kind { List,
                      Add,
                      Modify,
                      Delete } kind = Kind::List;
    bool ok = false;
    std::unique_ptr<PresetList> presets;  // List
    int32_t number = 0;                   // Add, Modify
    QString name;                         // Add, Modify
    std::vector<int32_t> removed;         // Delete
    int refused = 0;                      // Delete
};

CPresetCfgDlg::CPresetCfgDlg(devicemodel::CIDevice& channel, Sender send, std::function<void(int)> errorBox,
                             ui::WindowHandle parent)
    : Dialog(kTemplateId, parent), m_channel(channel), m_send(std::move(send)), m_errorBox(std::move(errorBox))
{
    // The id is kept in a member because it is only known at run time, so windowProc compares
    // against it instead of using a switch.
    m_msgReply = ui::registerWindowMessage("TarvoPresetReply");
    onCommand(ui::BN_CLICKED, kAdd, [this] { Add(); });
    onCommand(ui::BN_CLICKED, kModify, [this] { Modify(); });
    onCommand(ui::BN_CLICKED, kDelete, [this] { Delete(); });
    onCommand(ui::BN_CLICKED, kSelectAll, [this] { SelectAll(); });
    // The row index lies beyond the common header, hence the cast to the list's own structure.
    // RowClicked() sorts out a negative index.
    onNotify(ui::NM_CLICK, kList, [this](const ui::NotifyHeader& header) {
        RowClicked(reinterpret_cast<const ui::NmListView&>(header).iItem);
        return ui::LResult{0};
    });
}

// The length is bounded before conversion, so a field without a terminator is never read past its
// end. Text that cannot be converted also gives an empty name; the caller still shows the row with
// its number.
QString CPresetCfgDlg::PresetName(const char* name, size_t bytes)
{
    const size_t length = strnlen(name, bytes);
    if (length == bytes) return {};  // no terminator
    const auto utf8 = tarvo::store::AnsiToUtf8(std::string_view(name, length));
    if (!utf8) return {};
    const QString text = QString::fromUtf8(utf8->data(), qsizetype(utf8->size()));
    return text.size() > kNameChars ? QString() : text;
}

// Asked anew for each action and null when the channel has no parent, so every caller checks it
// before queueing work.
devicemodel::CIDevice* CPresetCfgDlg::Recorder() const { return m_channel.GetParent(); }

bool CPresetCfgDlg::onInitDialog()
{
    Dialog::onInitDialog();
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    ui::ListCtrl list(getDlgItem(kList));
    list.setExtendedStyle(list.getExtendedStyle() | ui::LVS_EX_GRIDLINES | ui::LVS_EX_CHECKBOXES |
                          ui::LVS_EX_FULLROWSELECT);
    list.insertColumn(0, tr(textids::client::kNumber), ui::LVCFMT_LEFT, kColumnWidth);
    list.insertColumn(1, tr(textids::client::kDeviceName), ui::LVCFMT_LEFT, kColumnWidth);
    devicemodel::CIDevice* recorder = Recorder();
    // The dialog still opens without a recorder, with an empty list; the later actions make the
    // same check for themselves.
    if (!recorder) {
        m_errorBox(kStrGetFailed);
        return true;
    }
    const int32_t channel = m_channel.GetChannelNum();
    Request([recorder, channel](Reply& reply) {
        reply.kind = Reply::Kind::List;
        reply.presets = std::make_unique<PresetList>();
        // Zeroed first, so whatever the recorder leaves unfilled reads as a count of 0 and empty
        // names.
        std::memset(reply.presets.get(), 0, sizeof *reply.presets);
        reply.ok = recorder->GetPTZPresets(channel, reply.presets.get(), 0) == 1;
    });
    return true;
}

// Callers must have checked m_busy, since the busy state is a single flag and the first reply
// would clear it for all. `work` runs on the sender's thread, so it may touch only its captures
// and the Reply, never controls or members.
void CPresetCfgDlg::Request(std::function<void(Reply&)> work)
{
    ShowBusy(true);
    // Handle and message id are copied so that the queued work does not use `this`, which may be
    // gone by the time it runs.
    const ui::WindowHandle dialog = handle();
    const ui::MsgId message = m_msgReply;
    m_send([work = std::move(work), dialog, message] {
        auto reply = std::make_unique<Reply>();
        work(*reply);
        // A dialog closed meanwhile drops the reply.
        Reply* sent = reply.get();
        // Once the post succeeds the message owns the reply, so the local pointer must let go or
        // the reply would be freed twice. If the post fails, the local pointer frees it here.
        if (ui::post(dialog, message, 0, reinterpret_cast<ui::LParam>(sent), [sent] { delete sent; }))
            reply.release();
    });
}

ui::LResult CPresetCfgDlg::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    // The test against 0 keeps an id that was never registered from matching message 0 and having
    // its parameter taken for a Reply.
    if (message == m_msgReply && m_msgReply != 0) {
        const std::unique_ptr<Reply> reply(reinterpret_cast<Reply*>(l));
        // Controls come back before the answer is handled, because Answered() may open a message
        // box and has early returns.
        ShowBusy(false);
        Answered(*reply);
        return 0;
    }
    return Dialog::windowProc(message, w, l);
}

void CPresetCfgDlg::ShowBusy(bool busy)
{
    m_busy = busy;
    // The buttons that close the dialog are not in this list, so they keep working during a
    // request.
    for (int id : {int(kList), int(kAdd), int(kDelete), int(kModify), int(kSelectAll), int(kName)})
        if (QWidget* c = control(id)) c->setEnabled(!busy);
    if (busy)
        widget()->setCursor(Qt::BusyCursor);
    else
        widget()->unsetCursor();
}

void CPresetCfgDlg::Answered(const Reply& reply)
{
    ui::ListCtrl list(getDlgItem(kList));
    // Looks a row up by its number because indexes move: with presets 4 and 7 in rows 0 and 1,
    // deleting 4 puts 7 in row 0. Gives -1 when no row has the number.
    const auto rowOf = [&list](int32_t number) {
        for (int row = 0; row < list.getItemCount(); ++row)
            if (list.getItemText(row, 0).toInt() == number) return row;
        return -1;
    };
    switch (reply.kind) {
    case Reply::Kind::List: {
        if (!reply.ok) {
            m_errorBox(kStrGetFailed);
            return;
        }
        // A count of 250 is read as 100 and a negative one as 0, which skips the loop.
        const int count = std::clamp(reply.presets->count, 0, kMaxPresets);  // the recorder may claim more
        for (int i = 0; i < count; ++i) {
            const PresetEntry& entry = reply.presets->entries[i];
            const int row = list.insertItem(list.getItemCount(), QString::number(entry.preset));
            list.setItemText(row, 1, PresetName(entry.name, sizeof entry.name));
        }
        return;
    }
    case Reply::Kind::Add:
        if (!reply.ok) {
            ui::messageBox(handle(), tr(kStrAddFailed), ui::MB_OK);
            return;
        }
        list.setItemText(list.insertItem(list.getItemCount(), QString::number(reply.number)), 1, reply.name);
        return;
    case Reply::Kind::Modify:
        if (!reply.ok) {
            ui::messageBox(handle(), tr(kStrRenameFailed), ui::MB_OK);
            return;
        }
        if (const int row = rowOf(reply.number); row >= 0) list.setItemText(row, 1, reply.name);
        return;
    case Reply::Kind::Delete:
        for (int32_t number : reply.removed)
            if (const int row = rowOf(number); row >= 0) list.deleteItem(row);
        // One box for each refused number, so three refusals show three boxes; the accepted ones
        // have already left the list.
        for (int i = 0; i < reply.refused; ++i) m_errorBox(kStrDeleteFailed);
        return;
    }
}

void CPresetCfgDlg::doDataExchange(ui::DataExchange& dx)
{
    dx.text(kName, m_name);
    dx.check(kSelectAll, m_selectAll);
}

void CPresetCfgDlg::RowClicked(int row)
{
    // A click beside the rows leaves the name field as it is.
    if (row < 0) return;
    setDlgItemText(kName, ui::ListCtrl(getDlgItem(kList)).getItemText(row, 1));
}

void CPresetCfgDlg::Add()
{
    if (m_busy || !updateData(true)) return;
    devicemodel::CIDevice* recorder = Recorder();
    if (!recorder) {
        ui::messageBox(handle(), tr(kStrAddFailed), ui::MB_OK);
        return;
    }
    const int32_t channel = m_channel.GetChannelNum();
    Request([recorder, channel, name = m_name](Reply& reply) {
        reply.kind = Reply::Kind::Add;
        reply.name = name;
        const std::u16string text = name.toStdU16String();
        // The number goes in as 0 and is passed by address; what the call leaves there becomes the
        // number of the new row.
        reply.ok = recorder->SetPTZPreset(channel, &reply.number, text.c_str(), 0) == 1;
    });
}

void CPresetCfgDlg::Modify()
{
    if (m_busy || !updateData(true)) return;
    ui::ListCtrl list(getDlgItem(kList));
    // Renaming goes by the selected row, while Delete() goes by the ticks.
    const int row = list.getNextItem(-1, ui::LVNI_SELECTED);
    if (row < 0) return;
    devicemodel::CIDevice* recorder = Recorder();
    if (!recorder) {
        ui::messageBox(handle(), tr(kStrRenameFailed), ui::MB_OK);
        return;
    }
    const int32_t channel = m_channel.GetChannelNum();
    Request([recorder, channel, number = list.getItemText(row, 0).toInt(), name = m_name](Reply& reply) {
        reply.kind = Reply::Kind::Modify;
        reply.number = number;
        reply.name = name;
        const std::u16string text = name.toStdU16String();
        // The call wants a pointer it can write through, so it gets a copy; reply.number stays the
        // number asked for, by which Answered() finds the row.
        int32_t preset = number;
        reply.ok = recorder->SetPTZPreset(channel, &preset, text.c_str(), 0) == 1;
    });
}

void CPresetCfgDlg::Delete()
{
    devicemodel::CIDevice* recorder = Recorder();
    if (m_busy || !recorder) return;
    // The ticked rows from the top; a refused one is reported once and kept.
    ui::ListCtrl list(getDlgItem(kList));
    // Numbers are collected now, as the worker must not read the list.
    std::vector<int32_t> ticked;
    for (int row = 0; row < list.getItemCount(); ++row)
        if (list.getCheck(row)) ticked.push_back(list.getItemText(row, 0).toInt());
    if (ticked.empty()) return;
    const int32_t channel = m_channel.GetChannelNum();
    Request([recorder, channel, ticked](Reply& reply) {
        reply.kind = Reply::Kind::Delete;
        // A refusal does not stop the loop, so one reply can carry both removed and refused
        // presets.
        for (int32_t number : ticked) {
            if (recorder->RemovePTZPreset(channel, number, 0) == 1)
                reply.removed.push_back(number);
            else
                ++reply.refused;
        }
    });
}

void CPresetCfgDlg::SelectAll()
{
    if (m_busy || !updateData(true)) return;
    ui::ListCtrl list(getDlgItem(kList));
    // Sets every row to the box's state, so clearing the box also clears ticks made one by one.
    for (int row = 0; row < list.getItemCount(); ++row) list.setCheck(row, m_selectAll != 0);
}

}  // namespace client
