/*
 * Shows IP cameras and channels as list rows and keeps their recording text and colour in step
 * with the devices. A row's user data is the bare device pointer: SourceOf reads it, FindDevice
 * searches by it, and painting, menus and updates work through it, so a row has to be deleted
 * before its device is. Menu commands take their target from m_clickedRow or from the selection;
 * the record and setup commands post a message to the frame instead of acting here. windowProc
 * handles the list's reflected notifications and adjusts m_clickedRow when rows are deleted.
 */
#include "client/dialogs/CDeviceView.h"

#include "devicemodel/DeviceMap.h"
#include "devicemodel/IMainFrame.h"
#include "devicemodel/OperatorRights.h"
#include "sharedwindows/DeviceMenu.h"
#include "sharedwindows/DeviceWebPage.h"
#include "sharedwindows/ReplayStarter.h"
#include "toolkit/CMenuEx.h"
#include "toolkit/Skin.h"
#include "textids/Client.h"
#include "toolkit/Translate.h"
#include "ui/CmdUI.h"
#include "ui/Codes.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"

namespace client {
namespace {

struct ColumnSpec {
    int textId;
    int width;
};
// An entry's position is its column number, so the order has to match the kColumn constants used
// with SetText. Create and RetranslateTexts both walk the table by index.
constexpr ColumnSpec kColumns[CDeviceView::kColumnCount] = {{textids::client::kDeviceType, 100},
                                                            {textids::client::kDeviceName, 250},
                                                            {textids::client::kAddress, 120},
                                                            {textids::client::kChannel, 70},
                                                            {textids::client::kRecording296, 440}};

enum TextId : int {
    kTextEncoder = 151,
    kTextCamera = 239,
    kTextConnecting = 258,
    kTextReconnecting = 259,
    kTextLoginRefused = 264,
    kTextRelayServer = 265,
    kTextStopAllRecording = 302,
    kTextManualRecording = 304,
    kTextScheduledRecording = 305,
    kTextRecorder = 361,
};
constexpr int kSkinImage = 59;

QString Text(const std::u16string& text) { return QString::fromStdU16String(text); }

// Column 0 of a channel by its device's type.
QString ChannelKindText(int32_t parentType)
{
    switch (parentType) {
    case devicemodel::kDeviceDvs: return tr(kTextEncoder);
    case devicemodel::kDeviceRelayServer: return tr(kTextRelayServer);
    case devicemodel::kDeviceRecorder: return tr(kTextRecorder);
    default: return {};
    }
}

}  // namespace

// Shared by all views of this class. OnColumnClick flips it before sorting, so with the initial
// true the first click on the address column sorts ascending and the second descending.
bool CDeviceView::s_bAddressSortFlag = true;

CDeviceView::CDeviceView(devicemodel::IMainFrame& frame) : m_frame(frame)
{
    // Copied into the two update handlers and evaluated when a menu is updated, not now. Without a
    // clicked row it gives false, so recording can be switched on but not off, as far as the
    // operator's right allows.
    auto recording = [this] {
        const devicemodel::CIDevice* source = ClickedSource();
        return source && source->IsRecording();
    };
    // The command goes out for the selected rows, while its enabled state follows the clicked row
    // alone. The argument 0 switches recording on and 1 switches it off.
    onCommand(kCmdListRecordOn, [this] { PostForSelectedRows(0); });
    onUpdateCommandUI(kCmdListRecordOn, [this, recording](ui::CmdUI& ui) {
        ui.enable(m_frame.CheckRight(devicemodel::kRightRecord, false) && !recording());
    });
    onCommand(kCmdListRecordOff, [this] { PostForSelectedRows(1); });
    onUpdateCommandUI(kCmdListRecordOff, [this, recording](ui::CmdUI& ui) {
        ui.enable(m_frame.CheckRight(devicemodel::kRightRecord, false) && recording());
    });
    onCommand(kCmdListStopAllRecording, [this] { OnStopAllRecording(); });
    onUpdateCommandUI(kCmdListStopAllRecording,
                      [this](ui::CmdUI& ui) { ui.enable(m_frame.CheckRight(devicemodel::kRightRecord, false)); });
    onCommand(kCmdListDeviceSetup, [this] { PostForClickedRow(sharedwindows::kMsgDeviceSetup); });
    onUpdateCommandUI(kCmdListDeviceSetup,
                      [this](ui::CmdUI& ui) { ui.enable(m_frame.CheckRight(devicemodel::kRightDeviceConfig, false)); });
    onCommand(kCmdListServerSetup, [this] { PostForClickedRow(sharedwindows::kMsgServerSetup); });
    onCommand(kCmdListWebPage, [this] { OnWebPage(); });
    onCommand(kCmdListRecordPlayback, [this] { OnRecordPlayback(); });
}

// The window is destroyed while the object is still a CDeviceView; in the base destructor,
// messages sent during the teardown would no longer reach this class's windowProc.
CDeviceView::~CDeviceView() { destroyWindow(); }

bool CDeviceView::Create(std::uint32_t style, const ui::Rect& rect, ui::WindowHandle parent, int id)
{
    if (!CListViewEx::Create(style, rect, parent, id)) return false;
    setExtendedStyle(ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_INFOTIP);
    for (int c = 0; c < kColumnCount; ++c) insertColumn(c, tr(kColumns[c].textId), ui::LVCFMT_LEFT, kColumns[c].width);
    ui::ImageList images;
    images.create(16, 16, ui::ILC_COLOR32 | ui::ILC_MASK, 1, 1);
    if (const QIcon icon = LoadSkinIcon(kSkinImage); !icon.isNull())
        images.add(icon.pixmap(16, 16).toImage().scaled(16, 16));
    setImageList(images, ui::LVSIL_SMALL);
    return true;
}

// Playback counts as a command just while a replay starter is registered; otherwise it is reported
// as not handled. hasCommandHandler makes the same test, and the two have to stay in agreement.
bool CDeviceView::onCmdMsg(unsigned id, ui::CmdUI* ui)
{
    if (id == kCmdListRecordPlayback && !sharedwindows::GetReplayStarter()) return false;
    return CmdTarget::onCmdMsg(id, ui);
}

bool CDeviceView::hasCommandHandler(unsigned id) const
{
    if (id == kCmdListRecordPlayback && !sharedwindows::GetReplayStarter()) return false;
    return CmdTarget::hasCommandHandler(id);
}

// The list keeps a CSortItem record for a row, and the device pointer sits in its userData. Gives
// null when the row has no record.
devicemodel::CIDevice* CDeviceView::SourceOf(int row) const
{
    const CSortItem* record = GetSortItem(row);
    return record ? reinterpret_cast<devicemodel::CIDevice*>(record->userData) : nullptr;
}

devicemodel::CIDevice* CDeviceView::ClickedSource() const { return HasClickedRow() ? SourceOf(m_clickedRow) : nullptr; }

// Adds the row at the end; false means that the list did not take it. A channel's name is put
// after its parent's: channel Channel 2 of device Hall reads Hall Channel 2. The recording column
// is left empty until an update fills it.
bool CDeviceView::AppendRow(devicemodel::CIDevice* source, const QString& kind)
{
    const int row = InsertItem(getItemCount());
    if (row < 0) return false;
    SetItemData(row, reinterpret_cast<std::uintptr_t>(source));
    const devicemodel::CIDevice* parent = source->GetType() == devicemodel::kDeviceChannel ? source->GetParent() : nullptr;
    SetText(row, kColumnKind, kind);
    SetText(row, kColumnName, parent ? Text(parent->GetName()) + QLatin1Char(' ') + Text(source->GetName()) : Text(source->GetName()));
    SetText(row, kColumnHost, Text(source->GetHost()));
    SetText(row, kColumnChannel, QString::number(source->GetChannelNum()));
    return true;
}

void CDeviceView::FillFromDevices(const devicemodel::DeviceMap* devices)
{
    if (!devices) return;
    for (const auto& [id, device] : devices->Devices()) AddDeviceWithChannels(device.get());
}

// An IP camera gets a row of its own. An encoder, relay server or recorder gets none; its channels
// are listed instead, with the device's kind in the first column. Other types are ignored.
void CDeviceView::AddDeviceWithChannels(devicemodel::CIDevice* device)
{
    if (!device) return;
    const int32_t type = device->GetType();
    if (type == devicemodel::kDeviceIpCamera) {
        AppendRow(device, tr(kTextCamera));
        return;
    }
    if (type != devicemodel::kDeviceDvs && type != devicemodel::kDeviceRelayServer && type != devicemodel::kDeviceRecorder) return;
    const QString kind = ChannelKindText(type);
    const int32_t count = device->GetChannelCount();
    // An empty channel slot is skipped, but a row that cannot be inserted ends the loop.
    for (int32_t i = 0; i < count; ++i)
        if (devicemodel::CIDevice* channel = device->GetChannel(i); channel && !AppendRow(channel, kind)) return;
}

// Returns the row count after the insert, so the new row is the result minus one; 0 means that the
// channel is null or has no parent, or that the insert failed.
int CDeviceView::AddChannel(devicemodel::CIDevice* channel)
{
    const devicemodel::CIDevice* parent = channel ? channel->GetParent() : nullptr;
    if (!parent) return 0;
    const int32_t type = parent->GetType();
    const QString kind = type == devicemodel::kDeviceRecorder || type == devicemodel::kDeviceRelayServer ? ChannelKindText(type) : QString();
    return AppendRow(channel, kind) ? getItemCount() : 0;
}

// Searches anew on each call, because sorting and deleting change row numbers and no row number is
// kept with the device.
int CDeviceView::FindDevice(devicemodel::CIDevice* source)
{
    if (!source) return -1;
    for (int row = 0; row < getItemCount(); ++row)
        if (SourceOf(row) == source) return row;
    return -1;
}

void CDeviceView::DeleteDevice(devicemodel::CIDevice* source)
{
    if (const int row = FindDevice(source); row >= 0) deleteItem(row);
}

// Has to run while the device and its channels still exist, since it reads the channel count and
// asks each row's source for its parent.
void CDeviceView::DeleteDeviceAndChannels(devicemodel::CIDevice* device)
{
    if (!device) return;
    const int32_t type = device->GetType();
    if (type == devicemodel::kDeviceIpCamera) {
        DeleteDevice(device);
        return;
    }
    if (type != devicemodel::kDeviceDvs && type != devicemodel::kDeviceRelayServer && type != devicemodel::kDeviceRecorder) return;
    const int32_t count = device->GetChannelCount();
    int32_t deleted = 0;
    // After a delete the next row moves up into the same index, so row advances just when nothing
    // was deleted: with matches at 2 and 3, both are deleted at index 2. The loop stops early once
    // as many rows are gone as the device has channels.
    for (int row = 0; deleted < count && row < getItemCount();) {
        const devicemodel::CIDevice* source = SourceOf(row);
        if (source && source->GetParent() == device) {
            deleteItem(row);
            ++deleted;
        } else {
            ++row;
        }
    }
}

QString CDeviceView::RecordingText(const devicemodel::CIDevice& source) const
{
    return tr(source.IsInRecordSchedule() ? kTextScheduledRecording : kTextManualRecording);
}

void CDeviceView::UpdateDeviceColumn(devicemodel::CIDevice* source, devicemodel::DeviceListUpdate kind, int value)
{
    using devicemodel::DeviceListUpdate;
    const int row = FindDevice(source);
    if (row < 0) return;
    if (const int k = static_cast<int>(kind); k == 3 || k == 5) return;  // kinds that change nothing
    switch (kind) {
    case DeviceListUpdate::kRecordStarted:
        SetText(row, kColumnRecording, RecordingText(*source));
        return;
    case DeviceListUpdate::kRecordStopped: {
        SetText(row, kColumnRecording, QString());
        // Clearing the cell is not enough: the recording colour applies to the whole row, so the
        // whole row is repainted.
        ui::Rect r;
        if (getItemRect(row, r, ui::LVIR_BOUNDS)) invalidateRect(r);
        return;
    }
    case DeviceListUpdate::kRecordStream:
        // A stream state that arrives after recording has stopped must not put text back into the
        // cleared cell. While recording, values not listed below leave the cell as it is.
        if (!source->IsRecording()) return;
        switch (value) {
        case 0: SetText(row, kColumnRecording, RecordingText(*source)); break;
        case 1: SetText(row, kColumnRecording, tr(kTextConnecting)); break;
        case 3: SetText(row, kColumnRecording, QString()); break;
        case 4: SetText(row, kColumnRecording, tr(kTextReconnecting)); break;
        case 6: SetText(row, kColumnRecording, tr(kTextLoginRefused)); break;
        default: break;
        }
        return;
    case DeviceListUpdate::kAllColumns:
    default: {
        const int32_t type = source->GetType();
        SetText(row, kColumnName, Text(source->GetName()));
        if (type != devicemodel::kDeviceChannel) SetText(row, kColumnHost, Text(source->GetHost()));
        if (type == devicemodel::kDeviceIpCamera) SetText(row, kColumnChannel, QString::number(source->GetChannelNum()));
        return;
    }
    }
}

void CDeviceView::SetColumnText(int row, int column, const std::u16string& text) { SetText(row, column, Text(text)); }

void CDeviceView::RetranslateTexts()
{
    for (int c = 0; c < kColumnCount; ++c) setColumnText(c, tr(kColumns[c].textId).left(255));
    for (int row = 0; row < getItemCount(); ++row) {
        devicemodel::CIDevice* source = SourceOf(row);
        // Rows that are not recording are passed over. For the others the text is rebuilt from the
        // present state of the recorded stream, since the cell holds just the finished text in the
        // former language; a state without a text empties the cell.
        if (!source || !source->IsRecording()) continue;
        QString text;
        switch (source->GetClientState(source->GetRecStreamMode())) {
        case devicemodel::kClientRunning: text = RecordingText(*source); break;
        case devicemodel::kClientConnecting: text = tr(kTextConnecting); break;
        // A lost connection and one that was given up show the same text.
        case devicemodel::kClientLost:
        case devicemodel::kClientGaveUp: text = tr(kTextReconnecting); break;
        case devicemodel::kClientUnauthorized: text = tr(kTextLoginRefused); break;
        default: break;
        }
        SetText(row, kColumnRecording, text);
    }
}

void CDeviceView::OnContextMenu(const ui::NmListView& nm)
{
    // A click beside the rows has no item and opens no menu.
    if (nm.iItem < 0 || !SourceOf(nm.iItem)) return;
    // Set before the menu opens, because the update handlers and the commands for a single row
    // work on this row.
    m_clickedRow = nm.iItem;
    CMenuEx menu;
    CMenuEx* popup = sharedwindows::LoadDeviceMenu(menu, sharedwindows::kDeviceListPopup);
    if (!popup) return;
    const ui::Point at = clientToScreen(nm.ptAction);
    ui::trackPopupMenu(*popup->GetMenu(), ui::TPM_RIGHTBUTTON, at.x, at.y, handle());
}

void CDeviceView::PostForSelectedRows(ui::WParam recordOff)
{
    // Starting from -1 finds the first selected row, and passing the last one found continues
    // below it. The device travels in the second message value here, whereas PostForClickedRow
    // sends it in the first.
    for (int row = getNextItem(-1, ui::LVNI_SELECTED); row >= 0; row = getNextItem(row, ui::LVNI_SELECTED))
        if (devicemodel::CIDevice* source = SourceOf(row))
            m_frame.PostFrameMessage(sharedwindows::kMsgToggleDeviceRecord, recordOff, reinterpret_cast<ui::LParam>(source));
}

void CDeviceView::PostForClickedRow(uint32_t message)
{
    if (HasClickedRow()) m_frame.PostFrameMessage(message, reinterpret_cast<uintptr_t>(ClickedSource()), 0);
}

void CDeviceView::OnStopAllRecording()
{
    if (ui::messageBox(handle(), tr(kTextStopAllRecording), ui::MB_OKCANCEL) == ui::IDOK) m_frame.StopRecordingDevices();
}

void CDeviceView::OnWebPage()
{
    if (const devicemodel::CIDevice* source = ClickedSource()) sharedwindows::OpenDeviceWebPage(*source);
}

void CDeviceView::OnRecordPlayback()
{
    if (!HasClickedRow()) return;
    const devicemodel::CIDevice* source = ClickedSource();
    // Device 12 gives the argument -Soft-ID=12. A clicked row without a device still starts the
    // replay, with no argument.
    sharedwindows::StartReplay("Replay", source ? QStringLiteral("-Soft-ID=%1").arg(source->GetID()) : QString());
}

// Called by the list's sort with the CSortItem records of two rows, not with row numbers. A
// nonzero third value reverses the order by negating the result; a missing record counts as equal.
int CDeviceView::CompareAddress(ui::LParam a, ui::LParam b, ui::LParam descending)
{
    const auto* x = reinterpret_cast<const CSortItem*>(a);
    const auto* y = reinterpret_cast<const CSortItem*>(b);
    if (!x || !y) return 0;
    const int order = sharedwindows::CompareHostAddress(reinterpret_cast<const devicemodel::CIDevice*>(x->userData),
                                                        reinterpret_cast<const devicemodel::CIDevice*>(y->userData));
    return descending ? -order : order;
}

void CDeviceView::OnColumnClick(ui::NmListView* nm, ui::LResult* result)
{
    // The base class handles the click first; the address column is then sorted again here, by
    // CompareHostAddress instead of by the base class's order.
    CListViewEx::OnColumnClick(nm, result);
    if (nm->iSubItem != kColumnHost) return;
    s_bAddressSortFlag = !s_bAddressSortFlag;
    sortItems(&CompareAddress, s_bAddressSortFlag ? 1 : 0);
    *result = 1;
}

ui::LResult CDeviceView::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    // Notifications that the list sends to its parent come back to the list under this message
    // number.
    case ui::WM_REFLECT_BASE + ui::WM_NOTIFY: {
        auto* hdr = reinterpret_cast<ui::NotifyHeader*>(l);
        switch (hdr->code) {
        case ui::NM_CUSTOMDRAW: {
            // The base class runs first, so that the colour set below is not overwritten by its
            // own drawing setup.
            const ui::LResult result = CListViewEx::windowProc(message, w, l);
            auto* cd = reinterpret_cast<ui::NmLvCustomDraw*>(hdr);
            // CDDS_ITEMPREPAINT is made of two bits, so the masked value is compared with the
            // whole constant; testing for nonzero would also accept the prepaint stage of the
            // whole list, where itemSpec names no row.
            if ((cd->nmcd.drawStage & ui::CDDS_ITEMPREPAINT) == ui::CDDS_ITEMPREPAINT) {
                const devicemodel::CIDevice* source = SourceOf(static_cast<int>(cd->nmcd.itemSpec));
                if (source && source->IsRecording()) cd->clrText = kRecordingText;
            }
            return result;
        }
        case ui::NM_CLICK: {
            const auto* nm = reinterpret_cast<const ui::NmListView*>(hdr);
            // A click beside the rows keeps the former clicked row.
            if (nm->iItem >= 0) m_clickedRow = nm->iItem;
            return 0;
        }
        case ui::NM_RCLICK:
            OnContextMenu(*reinterpret_cast<const ui::NmListView*>(hdr));
            return 1;
        case ui::LVN_DELETEITEM: {
            // The clicked row keeps naming the same row while rows above it go.
            const int row = reinterpret_cast<const ui::NmListView*>(hdr)->iItem;
            // With row 5 clicked, deleting row 2 makes it 4, and deleting row 5 itself makes it
            // -1, for none. The notification then still goes on to the base class.
            if (row == m_clickedRow) m_clickedRow = -1;
            else if (row < m_clickedRow) --m_clickedRow;
            break;
        }
        default:
            break;
        }
        break;
    }
    default:
        // Messages for the device menu are answered by the shared router; one it does not take
        // gives no result and falls through to the base class.
        if (const auto result = sharedwindows::RouteDeviceMenuMessage(message, w, l, *this)) return *result;
        break;
    }
    return CListViewEx::windowProc(message, w, l);
}

}  // namespace client
