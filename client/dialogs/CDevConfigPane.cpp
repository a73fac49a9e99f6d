/*
 * Runs the device configuration dialog: a tree of device items on the left and one visible
 * property page on the right. FillTree builds the items, a tree click moves m_current, and
 * ShowDevicePage loads the matching page and swaps it in. Pages hand their edits to SaveDevice,
 * which has the frame's DeviceMap apply and store them. AddDevice builds a device and its channels
 * under local ownership and gives them up once the map's insert has succeeded. Queries that may
 * block go through WaitOnWorker, and deletes run between PausePoll and ResumePoll.
 */
#include "client/dialogs/CDevConfigPane.h"

#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "client/dialogs/CDevBatchConfig.h"
#include "client/dialogs/DeviceConfigTexts.h"
#include "client/dialogs/IDeviceConfigFrame.h"
#include "devicemodel/CChannel.h"
#include "devicemodel/CDVS.h"
#include "devicemodel/CIPCamera.h"
#include "devicemodel/CNVR.h"
#include "devicemodel/CTransmitServer.h"
#include "devicemodel/TableText.h"
#include "devlink/devlink.h"
#include "toolkit/Skin.h"
#include "ui/Codes.h"
#include "ui/Cursor.h"
#include "ui/MessageBox.h"
#include "ui/MessageStructs.h"
#include "ui/controls/ImageList.h"

namespace client {

namespace {

constexpr size_t kChannelTextUnits = 127;  // a listed name or address longer than this is taken as empty
constexpr int32_t kDefaultRelayPort = 554;

// The digits and the minus sign are plain ASCII, so widening them char by char gives the right
// UTF-16 text.
std::u16string Number(int32_t n)
{
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// A listed channel's text, empty when it does not fit a channel's field.
std::u16string ListedText(const char* field, size_t size)
{
    // The limit counts UTF-16 units after decoding, not bytes of the field. A text of 127 units is
    // kept whole, and one of 128 becomes empty instead of being cut short.
    std::u16string text = devicemodel::DeviceText(field, size);
    return text.size() > kChannelTextUnits ? std::u16string() : text;
}

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

}  // namespace

// The buffers the Add operation's channel-list queries fill.
struct CDevConfigPane::ChannelLists {
    RelayChannelReply relay;
    NVRChannelList recorder;
};

CDevConfigPane::CDevConfigPane(IDeviceConfigFrame& frame, int mode, devicemodel::CIDevice* preselect, ui::WindowHandle parent)
    : CDevConfigPane(frame, mode, preselect, parent, Limits{})
{
}

// The save handlers capture this while later members are still unset; a handler runs when a page
// saves, not during construction. The pages that hold them are members, so the handlers do not
// outlive the pane.
CDevConfigPane::CDevConfigPane(IDeviceConfigFrame& frame, int mode, devicemodel::CIDevice* preselect, ui::WindowHandle parent,
                               Limits limits)
    : Dialog(kTemplateId, parent),
      m_frame(frame),
      m_encoderPage(frame, [this](devicemodel::CIDevice& d, const CDevicePage::Change& change) { return SaveDevice(d, change); }),
      m_channelPage(frame, [this](devicemodel::CIDevice& d, const CDevicePage::Change& change) { return SaveDevice(d, change); }),
      m_cameraPage(frame, [this](devicemodel::CIDevice& d, const CDevicePage::Change& change) { return SaveDevice(d, change); }),
      m_relayPage(frame, [this](devicemodel::CIDevice& d, const CDevicePage::Change& change) { return SaveDevice(d, change); }),
      m_recorderPage(frame, [this](devicemodel::CIDevice& d, const CDevicePage::Change& change) { return SaveDevice(d, change); }),
      m_mode(mode),
      m_preselect(preselect),
      m_limits(limits),
      m_lists(std::make_unique<ChannelLists>())
{
    onCommand(ui::BN_CLICKED, kAddButton, [this] { OnAddDevice(); });
    onCommand(ui::BN_CLICKED, kDeleteButton, [this] { OnDeleteDevice(); });
    onCommand(ui::BN_CLICKED, kDeleteAllButton, [this] { OnDeleteAll(); });
    onCommand(ui::BN_CLICKED, kBatchButton, [this] { OnBatchConfig(); });
    onNotify(ui::NM_CLICK, kTree, [this](const ui::NotifyHeader& h) { return OnTreeClick(h); });
}

// Defaulted here, where ChannelLists is a complete type; the header has just its forward
// declaration, and unique_ptr cannot destroy an incomplete type.
CDevConfigPane::~CDevConfigPane() = default;

// The numbers are positions in kSkinImages, not skin numbers: an encoder's 1 picks skin 63 and a
// relay server's 7 picks skin 75. Reordering that array means changing these values and the root
// images in FillTree as well. An unknown type falls back to position 0.
int CDevConfigPane::ImageOf(int32_t type)
{
    switch (type) {
    case devicemodel::kDeviceDvs: return 1;
    case devicemodel::kDeviceChannel: return 2;
    case devicemodel::kDeviceIpCamera: return 2;
    case devicemodel::kDeviceRelayServer: return 7;
    case devicemodel::kDeviceRecorder: return 1;
    default: return 0;
    }
}

bool CDevConfigPane::onInitDialog()
{
    Dialog::onInitDialog();
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    if (m_mode == CAddDev::kModeRelayServer) {
        setWindowText(Text(kTextServerConfig));
    } else if (m_mode == CAddDev::kModeRecorder) {
        setWindowText(Text(kTextRecorderConfig));
        ui::showWindow(getDlgItem(kBatchButton), ui::SW_HIDE);
    }
    // The tree in the left quarter, the pages right of it; placed once the
    // pages exist, as a page whose texts needed more room has widened this
    // dialog.
    for (CDevicePage* page : Pages())
        page->createChild(handle());
    // With a client area of 800 by 600 the quarter is 200: the tree covers x 1 to 200, the pages
    // start at 206 and are 593 wide, and both run from y 30 to 599, which leaves a one pixel
    // margin at the right and bottom.
    const ui::Rect client = getClientRect();
    const int quarter = client.width() / 4;
    ui::setWindowPos(getDlgItem(kTree), ui::WindowHandle::None, 1, 30, quarter - 1, client.height() - 31,
                     ui::SWP_NOZORDER);
    for (CDevicePage* page : Pages()) {
        page->moveWindow(quarter + 6, 30, client.width() - (quarter + 6) - 1, client.height() - 31);
        page->showWindow(ui::SW_HIDE);
    }
    // Has to come before ShowDevicePage below, which enables Delete when the preselected device is
    // not a channel.
    EnableDelete(false);
    FillTree();
    const devicemodel::CIDevice* preselect = m_preselect;
    if (preselect) {
        const int32_t type = preselect->GetType();
        // A channel is judged by its parent's type, a device by its own. In the camera and encoder
        // mode a channel counts when its parent is an encoder. A preselected device of another
        // family is passed over, and the pane opens without a page.
        const int32_t family = type == devicemodel::kDeviceChannel ? preselect->GetParentType() : type;
        const bool belongs = m_mode == CAddDev::kModeRelayServer   ? family == devicemodel::kDeviceRelayServer
                             : m_mode == CAddDev::kModeRecorder    ? family == devicemodel::kDeviceRecorder
                             : type == devicemodel::kDeviceChannel ? family == devicemodel::kDeviceDvs
                                                                   : family == devicemodel::kDeviceDvs || family == devicemodel::kDeviceIpCamera;
        if (belongs)
            ShowDevicePage(const_cast<devicemodel::CIDevice*>(preselect));
    }
    centerWindow();
    return true;
}

// The item keeps the bare device pointer as its data, and the click and delete handlers turn it
// back into a device, so the item must go when its device is deleted. A parent of 0 means the top
// level, which is where encoders land because GetTypeRoot gives 0 for them.
ui::TreeItem CDevConfigPane::InsertDeviceItem(devicemodel::CIDevice& device, ui::TreeItem parent)
{
    const ui::TreeCtrl tree = Tree();
    const int image = ImageOf(device.GetType());
    const ui::TreeItem item = tree.insertItem(Q(device.GetName()), image, image, parent ? parent : ui::TVI_ROOT);
    tree.setItemData(item, reinterpret_cast<std::uintptr_t>(&device));
    return item;
}

void CDevConfigPane::FillTree()
{
    const ui::TreeCtrl tree = Tree();
    ui::ImageList images;
    images.create(16, 16, ui::ILC_COLOR16 | ui::ILC_MASK, 10, 1);
    // Items refer to these images by position. A skin icon that cannot be loaded therefore still
    // adds a transparent image; skipping it would shift the later ones and give items the wrong
    // picture.
    for (const int number : kSkinImages) {
        const QIcon icon = LoadSkinIcon(number);
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        if (!icon.isNull())
            image = icon.pixmap(16, 16).toImage().scaled(16, 16);
        images.add(image);
    }
    tree.setImageList(images, ui::TVSIL_NORMAL);

    // Creates just the root of the pane's own mode; the other root members stay 0.
    if (m_mode == CAddDev::kModeRelayServer)
        m_relayRoot = tree.insertItem(Text(kTextRelayServer), 6, 6);
    else if (m_mode == CAddDev::kModeRecorder)
        m_recorderRoot = tree.insertItem(Text(kTextRecorder), 1, 1);
    else
        m_cameraRoot = tree.insertItem(Text(kTextIpCamera), 3, 3);

    ui::TreeItem preselected = 0;
    for (const auto& [id, object] : m_frame.Devices().Devices()) {
        devicemodel::CIDevice& device = *object;
        const int32_t type = device.GetType();
        const bool taken = m_mode == CAddDev::kModeRelayServer ? type == devicemodel::kDeviceRelayServer
                           : m_mode == CAddDev::kModeRecorder  ? type == devicemodel::kDeviceRecorder
                                                               : type == devicemodel::kDeviceDvs || type == devicemodel::kDeviceIpCamera;
        if (!taken)
            continue;
        const ui::TreeItem item = InsertDeviceItem(device, GetTypeRoot(&device));
        if (&device == m_preselect)
            preselected = item;
        for (int32_t i = 0; i < device.GetChannelCount(); ++i) {
            devicemodel::CIDevice* channel = device.GetChannel(i);
            // An empty slot is skipped, so the tree can show fewer channels than GetChannelCount
            // reports.
            if (!channel)
                continue;
            const ui::TreeItem channelItem = InsertDeviceItem(*channel, item);
            if (channel == m_preselect)
                preselected = channelItem;
        }
    }
    // m_current is set together with the selection, because SaveDevice renames the item in
    // m_current and OnDeleteDevice deletes it, whether the operator has clicked in the tree or
    // not.
    if (preselected) {
        tree.selectItem(preselected);
        m_current = preselected;
    }
    if (m_mode == CAddDev::kModeRelayServer || m_mode == CAddDev::kModeRecorder) {
        if (preselected) {
            // For a channel its device's item is opened, so that the channel can be seen; a
            // device's own item is opened to show its channels.
            const bool channel = m_preselect->GetType() == devicemodel::kDeviceChannel;
            tree.expand(channel ? tree.getParentItem(preselected) : preselected, ui::TVE_EXPAND);
        }
        if (m_mode == CAddDev::kModeRecorder)
            tree.expand(m_recorderRoot, ui::TVE_EXPAND);
    } else {
        tree.expand(m_cameraRoot, ui::TVE_EXPAND);
    }
    // Comes after the expanding, since opening items moves the rows below them.
    if (preselected)
        tree.ensureVisible(preselected);
}

// A channel resolves to the root of its parent's type, except that a channel of an IP camera gets
// 0. Encoders get m_encoderRoot, which stays 0, so callers have to read 0 as top level or as
// nothing to expand, not as an error.
ui::TreeItem CDevConfigPane::GetTypeRoot(const devicemodel::CIDevice* device) const
{
    if (!device)
        return 0;
    int32_t type = device->GetType();
    if (type == devicemodel::kDeviceChannel)
        type = device->GetParentType();
    switch (type) {
    case devicemodel::kDeviceDvs: return m_encoderRoot;
    case devicemodel::kDeviceIpCamera: return device->GetType() == devicemodel::kDeviceChannel ? 0 : m_cameraRoot;
    case devicemodel::kDeviceRelayServer: return m_relayRoot;
    case devicemodel::kDeviceRecorder: return m_recorderRoot;
    default: return 0;
    }
}

std::vector<CDevicePage*> CDevConfigPane::Pages()
{
    return {&m_encoderPage, &m_channelPage, &m_cameraPage, &m_relayPage, &m_recorderPage};
}

ui::LResult CDevConfigPane::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    if (message == ui::WM_CLOSE)
        for (CDevicePage* page : Pages())
            if (*page)
                page->destroyWindow();
    return Dialog::windowProc(message, w, l);
}

void CDevConfigPane::EnableDelete(bool enable) { ui::ControlRef(getDlgItem(kDeleteButton)).enableWindow(enable); }

// Null hides the current page and leaves the Delete button alone. For a device Delete is enabled
// here, but for a channel it is not disabled, so callers set the button themselves where a channel
// may be shown.
void CDevConfigPane::ShowDevicePage(devicemodel::CIDevice* device)
{
    m_shown = device;
    CDevicePage* page = nullptr;
    if (device) {
        switch (device->GetType()) {
        case devicemodel::kDeviceDvs: page = &m_encoderPage; break;
        case devicemodel::kDeviceChannel: page = &m_channelPage; break;
        case devicemodel::kDeviceIpCamera: page = &m_cameraPage; break;
        case devicemodel::kDeviceRelayServer: page = &m_relayPage; break;
        case devicemodel::kDeviceRecorder: page = &m_recorderPage; break;
        default: return;
        }
        if (device->GetType() != devicemodel::kDeviceChannel)
            EnableDelete(true);
        // Loading comes before the comparison with m_page: going from one camera to another keeps
        // the same page, and it must still be refilled.
        if (page)
            page->LoadDevice(device);
    }
    if (page == m_page)
        return;
    if (m_page)
        m_page->showWindow(ui::SW_HIDE);
    m_page = page;
    if (m_page)
        m_page->showWindow(ui::SW_SHOW);
}

bool CDevConfigPane::SaveDevice(devicemodel::CIDevice& device, const CDevicePage::Change& change)
{
    // Copied before UpdateDevice, which applies the change to this same object; afterwards the old
    // name could no longer be compared.
    const std::u16string before = device.GetName();
    if (!m_frame.Devices().UpdateDevice(&device, change))
        return false;
    // Relies on m_current being the item of the device on the page. It is reached after a
    // successful write, so a failed one leaves the old name in the tree.
    if (m_current && device.GetName() != before)
        Tree().setItemText(m_current, Q(device.GetName()));
    return true;
}

ui::LResult CDevConfigPane::OnTreeClick(const ui::NotifyHeader& header)
{
    const auto& nm = reinterpret_cast<const ui::NmTreeView&>(header);
    const ui::TreeCtrl tree = Tree();
    const ui::TreeItem item = tree.hitTest(nm.ptDrag);
    if (!item || item == m_current)
        return 0;
    m_current = item;
    tree.selectItem(item);
    if (!tree.getParentItem(item) && !tree.getItemData(item)) {
        EnableDelete(false);
        ShowDevicePage(nullptr);
        return 0;
    }
    auto* device = reinterpret_cast<devicemodel::CIDevice*>(tree.getItemData(item));
    if (!device) {
        EnableDelete(false);
        return 0;
    }
    // A channel is not deleted on its own, so Delete stays off for it; it goes together with its
    // device.
    EnableDelete(device->GetType() != devicemodel::kDeviceChannel);
    ShowDevicePage(device);
    return 0;
}

void CDevConfigPane::OnBatchConfig()
{
    // Hides the page first, so no device is open for editing while the modal batch dialog runs.
    ShowDevicePage(nullptr);
    CDevBatchConfig batch(m_frame, m_mode, handle());
    batch.doModal();
}

bool CDevConfigPane::Confirm(int textId)
{
    return ui::messageBox(handle(), Text(textId), ui::appTitle(), ui::MB_OKCANCEL | ui::MB_ICONWARNING) ==
           ui::IDOK;
}

void CDevConfigPane::OnAddDevice()
{
    // Tested before the dialog opens, so the operator does not fill in a device that is then
    // refused. AddDevice itself does not refuse at the limit; it trims the number of channels.
    if (m_frame.Devices().VideoChannelCount() >= m_limits.maxVideoChannels) {
        m_frame.ShowErrorBox(Text(kTextChannelLimit).toStdU16String());
        return;
    }
    CAddDev dialog(m_frame, m_mode, handle());
    if (dialog.doModal() != ui::IDOK)
        return;
    AddDevice(dialog.Result());
}

// Does not return before work has finished, which is why callers can let it capture their locals
// by reference.
void CDevConfigPane::WaitOnWorker(const std::function<void()>& work)
{
    ui::WaitCursor wait;
    QEventLoop loop;
    QThread* worker = QThread::create(work);
    // Connected before the start, so the signal cannot be missed. The loop lives in the calling
    // thread, so quit arrives as a queued call: if the worker ends before exec is entered, the
    // call waits in the queue and ends the loop then.
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The finished signal is emitted while the thread is still winding down, and a QThread must
    // not be deleted before it has really ended.
    worker->wait();
    delete worker;
}

// Fills the relay or the recorder buffer of m_lists, depending on the device's type; AddDevice
// reads the same buffer afterwards. AddDevice takes a negative result as failure.
int32_t CDevConfigPane::AskChannels(devicemodel::CIDevice& device)
{
    int32_t result = 0;
    ChannelLists& lists = *m_lists;
    const bool relay = device.GetType() == devicemodel::kDeviceRelayServer;
    WaitOnWorker([&] {
        result = relay ? device.GetServerChannels(&lists.relay) : device.GetNVRChannels(&lists.recorder, 1);
    });
    return result;
}

// Until InsertDevice succeeds, the device and its channels belong to unique_ptrs here, so an early
// return frees what was built and leaves the tree untouched. The address and login are set first
// because the channel query runs on the device itself; then the channels are built from the reply,
// and device and channels are inserted in one call.
devicemodel::CIDevice* CDevConfigPane::AddDevice(const CAddDev::Fields& fields)
{
    devicemodel::DeviceMap& devices = m_frame.Devices();
    std::unique_ptr<devicemodel::CIDevice> device;
    switch (fields.type) {
    case devicemodel::kDeviceDvs: device = std::make_unique<devicemodel::CDVS>(); break;
    case devicemodel::kDeviceIpCamera: device = std::make_unique<devicemodel::CIPCamera>(); break;
    case devicemodel::kDeviceRelayServer: device = std::make_unique<devicemodel::CTransmitServer>(); break;
    case devicemodel::kDeviceRecorder: device = std::make_unique<devicemodel::CNVR>(); break;
    default: return nullptr;
    }
    // An IP camera gets no channel objects, whatever count the dialog's fields carry.
    const int32_t requested = fields.type == devicemodel::kDeviceIpCamera ? 0 : fields.channelCount;
    device->SetID(devices.NextDeviceId());
    device->SetRtspPort(fields.port);
    device->SetUser(fields.user.c_str());
    device->SetPassword(fields.password.c_str());
    const std::u16string name = Q(fields.name).trimmed().toStdU16String();
    device->SetName(name.c_str());
    device->SetChannelNum(1);
    device->SetHostType(fields.hostType);
    device->SetTransSvrHostType(devicemodel::kHostAddress);
    // Type 0 and the default port stand for the other device types; the relay server branch below
    // replaces them with type 1 and the server's own host and port.
    device->SetTransType(0);
    device->SetTransSvrPort(kDefaultRelayPort);
    const std::u16string host = CAddDev::HostText(fields);
    device->SetHost(host.c_str());

    // The buffers live as long as the pane, so they are cleared for each Add; otherwise a shorter
    // reply could leave entries of the previous device behind.
    std::memset(&m_lists->relay, 0, sizeof m_lists->relay);
    std::memset(&m_lists->recorder, 0, sizeof m_lists->recorder);
    // What the new device may still add. With a limit of 100 and 98 channels held, room is 2, and
    // an encoder entered with 16 channels gets 2. At or over the limit room is 0 and the device is
    // stored without channels.
    const int32_t room = std::max(0, m_limits.maxVideoChannels - devices.VideoChannelCount());
    int32_t n = 0;
    if (fields.type == devicemodel::kDeviceRelayServer) {
        device->SetTransType(1);
        device->SetTransSvrHost(host.c_str());
        device->SetTransSvrPort(fields.port);
        const int32_t result = AskChannels(*device);
        // Ends the Add before anything is stored. The number of channels is taken from the count
        // in the reply, not from this result.
        if (result < 0) {
            ui::messageBox(handle(), Text(result == -1 ? kTextRefused : kTextConnectFailed), ui::appTitle(),
                           ui::MB_OK);
            return nullptr;
        }
        // The count was sent by the device, so it is held between 0 and the array's capacity
        // before it bounds the loop that indexes records.list.
        n = std::min(std::clamp(m_lists->relay.count, 0, int32_t(RELAY_RECORD_CAPACITY)), room);
    } else if (fields.type == devicemodel::kDeviceRecorder) {
        device->SetHttpPort(fields.port);
        device->SetField37(fields.webMode);
        const int32_t result = AskChannels(*device);
        if (result < 0) {
            const int text = result == -1   ? kTextRefused
                             : result == -2 ? kTextNoSuchUser
                             : result == -3 ? kTextLoggedIn
                                            : kTextConnectFailed;
            ui::messageBox(handle(), Text(text), ui::appTitle(), ui::MB_OK);
            return nullptr;
        }
        const NVRChannelList& list = m_lists->recorder;
        // strnlen stops at the end of the field. A cookie with no terminator inside the field
        // yields the full size and is replaced by an empty text.
        const size_t cookie = strnlen(list.cookie, sizeof list.cookie);
        const std::u16string serial = cookie < sizeof list.cookie ? devicemodel::DeviceText(list.cookie, cookie) : u"";
        device->SetLoginCookie(serial.c_str());
        // The dialog's port is the recorder's HTTP port, so the RTSP port set from it above is
        // replaced by the one in the reply.
        device->SetRtspPort(list.rtspPort);
        device->SetProtocol(0);
        n = std::min(std::clamp(list.count, 0, int32_t(NVR_CHANNEL_CAPACITY)), room);
    } else {
        device->SetHttpPort(fields.webPort);
        n = std::min(std::max(requested, 0), room);
    }

    std::vector<std::unique_ptr<devicemodel::CIDevice>> channels;
    // The vector and the device are declared outside the try block, so they still own what was
    // built when the handler returns, and it is freed there.
    try {
        channels.reserve(size_t(n));
        for (int32_t i = 0; i < n; ++i) {
            devicemodel::DeviceRecord r;
            r.Type = devicemodel::kDeviceChannel;
            if (fields.type == devicemodel::kDeviceRelayServer) {
                const RelayListRecord& entry = m_lists->relay.records.list[i];
                r.Name = ListedText(entry.name, sizeof entry.name);
                r.Host = ListedText(entry.host, sizeof entry.host);
                r.ChannelNum = entry.deviceId;
                r.PlayStreamMode = 1;
                r.RecStreamMode = 0;
                r.OnlineState = entry.flag;
            } else if (fields.type == devicemodel::kDeviceRecorder) {
                const NVRChannelEntry& entry = m_lists->recorder.entries[i];
                // Named by the number the recorder reports, which need not be the position in its
                // list.
                r.Name = u"Channel " + Number(entry.channel);
                r.Host = ListedText(entry.address, sizeof entry.address);
                r.ChannelNum = entry.channel;
                r.PlayStreamMode = 1;
                r.RecStreamMode = 0;
            } else {
                // Encoders are not asked for a list, so their channels are numbered from 1: index
                // 2 becomes Channel 3 with number 3. IP cameras do not get here, as their n is 0.
                r.Name = u"Channel " + Number(i + 1);
                r.ChannelNum = i + 1;
            }
            r.ID = devices.NextDeviceId();
            auto channel = std::make_unique<devicemodel::CChannel>(r);
            // Parent and channel are linked by bare pointers; ownership stays with the vector
            // until the insert.
            channel->AttachParent(device.get());
            device->AddChannel(channel.get(), i);
            channels.push_back(std::move(channel));
        }
    } catch (const std::bad_alloc&) {
        ui::messageBox(handle(), Text(kTextNoMemory), ui::appTitle(), ui::MB_OK);
        return nullptr;
    }

    {
        ui::WaitCursor wait;
        if (!devices.InsertDevice(device.get())) {
            // Ends the wait cursor early, so that the message box is shown with the normal one.
            wait.restore();
            ui::messageBox(handle(), Text(kTextDbFailed), ui::appTitle(), ui::MB_OK);
            return nullptr;
        }
    }
    // The map owns the device and its channels now.
    for (auto& channel : channels)
        channel.release();
    // Nothing between the successful insert and these releases may leave the function, or objects
    // that the map already owns would be freed here.
    devicemodel::CIDevice* added = device.release();
    const ui::TreeItem root = GetTypeRoot(added);
    // The new items are not selected, so m_current and the shown page stay as they were.
    const ui::TreeItem item = InsertDeviceItem(*added, root);
    for (int32_t i = 0; i < added->GetChannelCount(); ++i)
        if (devicemodel::CIDevice* channel = added->GetChannel(i))
            InsertDeviceItem(*channel, item);
    if (root)
        Tree().expand(root, ui::TVE_EXPAND);
    return added;
}

// After true the caller owes a ResumePoll on each path that follows. Without a frame there is
// nothing to pause, and ResumePoll does nothing either.
bool CDevConfigPane::PausePoll()
{
    devicemodel::IDeviceFrame* frame = m_frame.Devices().FrameServices().frame;
    if (!frame)
        return true;
    // The thread may be waiting on a device that does not answer.
    const std::chrono::milliseconds limit = m_frame.PtzPauseLimit();
    bool paused = false;
    WaitOnWorker([&] { paused = frame->PausePtzPoll(limit); });
    if (paused)
        return true;
    ui::messageBox(handle(), Text(kTextPollBusy), ui::appTitle(), ui::MB_OK);
    return false;
}

void CDevConfigPane::ResumePoll()
{
    if (devicemodel::IDeviceFrame* frame = m_frame.Devices().FrameServices().frame)
        frame->ResumePtzPoll();
}

void CDevConfigPane::OnDeleteDevice()
{
    const ui::TreeCtrl tree = Tree();
    if (!m_current)
        return;
    // Roots carry no device; encoders sit at the top level with theirs.
    auto* device = reinterpret_cast<devicemodel::CIDevice*>(tree.getItemData(m_current));
    if (!device || !Confirm(kTextConfirmDelete))
        return;
    {
        ui::WaitCursor wait;
        if (!PausePoll())
            return;
        // Looked up before the delete, because the device must not be read after it.
        const ui::TreeItem root = GetTypeRoot(device);
        const bool deleted = m_frame.Devices().DeleteDevice(device);
        // Comes before the result is tested, so polling also goes on after a failed delete.
        ResumePoll();
        if (!deleted)
            return;  // the rows stayed, and so does the device (the operator was told)
        tree.deleteItem(m_current);
        if (root)
            tree.expand(root, ui::TVE_EXPAND);
    }
    // The item is gone; a stale m_current would be used by the next rename or delete.
    m_current = 0;
    ShowDevicePage(nullptr);
    EnableDelete(false);
}

void CDevConfigPane::OnDeleteAll()
{
    if (!Confirm(kTextConfirmDeleteAll))
        return;
    ui::WaitCursor wait;
    if (!PausePoll())
        return;
    const ui::TreeCtrl tree = Tree();
    const ui::TreeItem root = m_mode == CAddDev::kModeRelayServer ? m_relayRoot
                              : m_mode == CAddDev::kModeRecorder  ? m_recorderRoot
                                                                  : m_cameraRoot;
    // The pointers are collected first and the items left in place, because the batch can still
    // fail as a whole and the tree must then stay as it is.
    std::vector<devicemodel::CIDevice*> devices;
    for (ui::TreeItem child = tree.getChildItem(root); child; child = tree.getNextSiblingItem(child))
        if (auto* device = reinterpret_cast<devicemodel::CIDevice*>(tree.getItemData(child)))
            devices.push_back(device);
    // All of them or none (the operator is told).
    if (m_frame.Devices().DeleteDevices(devices)) {
        // Fetches the first child anew each time, since a deleted item cannot be asked for its
        // sibling.
        while (const ui::TreeItem child = tree.getChildItem(root))
            tree.deleteItem(child);
        m_current = 0;
        ShowDevicePage(nullptr);
        EnableDelete(false);
    }
    // Reached after success and failure alike, so the pause ends either way.
    ResumePoll();
}

}  // namespace client
