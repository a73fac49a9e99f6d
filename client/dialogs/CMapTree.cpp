/*
 * Shows map records as tree items and turns clicks, menu commands and label edits into messages to
 * the frame. Each item's data is the address of its record and the record's treeItem names the
 * item, so the two links must be set together; the tree does not own the records. OnClick stores
 * the item under the mouse in m_clicked, which the commands then act on. The frame's answer comes
 * back through AddMapItem, DeleteMapItem and SetMapText.
 */
#include "client/dialogs/CMapTree.h"

#include <QFile>

#include "lang/CLanguage2.h"
#include "sharedwindows/DeviceMenu.h"
#include "toolkit/CMenuEx.h"
#include "toolkit/Skin.h"
#include "toolkit/Translate.h"
#include "ui/CmdUI.h"
#include "ui/Codes.h"
#include "ui/Dispatcher.h"
#include "ui/FileDialogs.h"
#include "ui/Menu.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"

namespace client {

namespace {

// TVS_EDITLABELS is needed for the rename command, since editLabel works only on a tree with
// editable labels.
constexpr std::uint32_t kStyle = ui::WS_CHILD | ui::WS_VISIBLE | ui::TVS_HASBUTTONS | ui::TVS_HASLINES |
                                 ui::TVS_LINESATROOT | ui::TVS_SHOWSELALWAYS | ui::TVS_EDITLABELS;
constexpr int kSkinMapImage = 70;
constexpr int kTextNameTooLong = 134;
constexpr int kTextWrongType = 135;
constexpr int kTextDeleteMap = 238;
constexpr int kPopupMap = 0;
// File names shorter than these are taken (the stored name keeps room).
constexpr int kMaxAddName = 59;
constexpr int kMaxChangeName = 65;

}  // namespace

// Keeps the address of the frame's handle, not its value. SendFrame reads it at each message, so
// the handle may be set later but its variable must outlive the tree.
CMapTree::CMapTree(ui::WindowHandle* frame, std::function<bool()> mayEdit)
    : m_frame(frame), m_mayEdit(std::move(mayEdit))
{
    // Adding needs no clicked item; the frame then gets a null map. The other commands test
    // m_clicked first, so that mayEdit shows no refusal when there is nothing to act on.
    onCommand(kCmdMapAdd, [this] {
        if (m_mayEdit()) OnChoosePicture(true);
    });
    onCommand(kCmdMapChangePicture, [this] {
        if (m_clicked && m_mayEdit()) OnChoosePicture(false);
    });
    onCommand(kCmdMapDelete, [this] {
        if (m_clicked && m_mayEdit()) OnDeleteMap();
    });
    onCommand(kCmdMapRename, [this] {
        if (m_clicked && m_mayEdit()) editLabel(m_clicked);
    });
    for (unsigned id : {kCmdMapDelete, kCmdMapRename, kCmdMapChangePicture})
        onUpdateCommandUI(id, [this](ui::CmdUI& ui) { ui.enable(m_clicked != 0); });
}

// The window goes while this object is still whole, so messages sent during its destruction still
// find windowProc and the members.
CMapTree::~CMapTree() { destroyWindow(); }

bool CMapTree::Create(const ui::Rect& rect, ui::WindowHandle parent) { return create(kStyle, rect, parent, kWindowId); }

devicemodel::EMapRecord* CMapTree::MapOf(ui::TreeItem item) const
{
    return item ? reinterpret_cast<devicemodel::EMapRecord*>(getItemData(item)) : nullptr;
}

// Siblings are followed as well as children, so a call with getRootItem searches the whole tree,
// including the other top-level maps.
ui::TreeItem CMapTree::FindMapItem(ui::TreeItem item, uint32_t mapId) const
{
    for (ui::TreeItem i = item; i; i = getNextSiblingItem(i)) {
        if (const devicemodel::EMapRecord* map = MapOf(i); map && map->ID == mapId) return i;
        if (const ui::TreeItem child = getChildItem(i))
            if (const ui::TreeItem found = FindMapItem(child, mapId)) return found;
    }
    return 0;
}

// A parent must come before its sub-maps in the list, because it is looked up among the items
// inserted so far. A sub-map listed too early gets no item.
void CMapTree::FillMapTree(const std::list<std::unique_ptr<devicemodel::EMapRecord>>& maps)
{
    for (const auto& map : maps) {
        ui::TreeItem parent = ui::TVI_ROOT;
        if (map->parentID != 0) {
            parent = getRootItem() ? FindMapItem(getRootItem(), map->parentID) : 0;
            if (!parent) continue;
        }
        const ui::TreeItem item =
            insertItem(QString::fromStdU16String(map->displayName), 0, 0, parent, ui::TVI_LAST);
        // The unique_ptr keeps the record at one address however the list changes; the item is
        // valid only as long as the record lives.
        setItemData(item, reinterpret_cast<std::uintptr_t>(map.get()));
        map->treeItem = item;
        // Expanding comes after the insert, since an item without children has nothing to expand.
        if (parent != ui::TVI_ROOT) expand(parent, ui::TVE_EXPAND);
        // If several maps carry this flag, the last one in the list ends up selected.
        if (map->flags & 0x1) selectItem(item);
    }
}

// A parent that is null or has no item puts the map at the top level, unlike FillMapTree, which
// leaves such a map out.
void CMapTree::AddMapItem(devicemodel::EMapRecord& map, devicemodel::EMapRecord* parent)
{
    const ui::TreeItem parentItem = parent && parent->treeItem ? parent->treeItem : ui::TVI_ROOT;
    const ui::TreeItem item = insertItem(QString::fromStdU16String(map.displayName), 0, 0, parentItem, ui::TVI_LAST);
    setItemData(item, reinterpret_cast<std::uintptr_t>(&map));
    map.treeItem = item;
    if (parentItem != ui::TVI_ROOT) expand(parentItem, ui::TVE_EXPAND);
    selectItem(item);
}

void CMapTree::DeleteMapItem(devicemodel::EMapRecord& map)
{
    if (!map.treeItem) return;
    // The handle is about to become invalid, and a later menu command would otherwise read the
    // data of a deleted item.
    if (m_clicked == map.treeItem) m_clicked = 0;
    // The sub-maps' items have gone before their parent's.
    deleteItem(map.treeItem);
    // Makes a second call for the same map return at the first test, and makes SetMapText do
    // nothing.
    map.treeItem = 0;
}

void CMapTree::SetMapText(devicemodel::EMapRecord& map, const std::u16string& text)
{
    if (map.treeItem) setItemText(map.treeItem, QString::fromStdU16String(text));
}

devicemodel::EMapRecord* CMapTree::FirstChildMap(devicemodel::EMapRecord& map)
{
    return map.treeItem ? MapOf(getChildItem(map.treeItem)) : nullptr;
}

devicemodel::EMapRecord* CMapTree::NextSiblingMap(devicemodel::EMapRecord& map)
{
    return map.treeItem ? MapOf(getNextSiblingItem(map.treeItem)) : nullptr;
}

// sendMessage returns only after the frame has handled the message, which is why callers can pass
// the address of a local string. Posting would leave that pointer dangling, and the frame must
// copy the text if it keeps it.
ui::LResult CMapTree::SendFrame(ui::MsgId message, devicemodel::EMapRecord* map, const std::u16string* text)
{
    return ui::sendMessage(*m_frame, message, reinterpret_cast<ui::WParam>(map), reinterpret_cast<ui::LParam>(text));
}

bool CMapTree::UsePicture(const QString& path, bool add)
{
    // Without a slash lastIndexOf gives -1, so the whole path is taken as the name.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // The length includes the extension: up to 58 characters pass when adding and up to 64 when
    // changing.
    if (name.size() >= (add ? kMaxAddName : kMaxChangeName)) {
        ui::messageBox(handle(), tr(kTextNameTooLong), ui::MB_OK);
        return false;
    }
    // Looks at the last four characters, so "plan.jpeg" yields "JPEG" and is refused, while
    // "plan.jpg" passes.
    const QString type = name.right(4).toUpper();
    if (type != QLatin1String(".BMP") && type != QLatin1String(".JPG") && type != QLatin1String(".GIF")) {
        ui::messageBox(handle(), tr(kTextWrongType), ui::MB_OK);
        return false;
    }
    // The content must be one of those pictures too.
    {
        QFile file(path);
        QByteArray head;
        // A file that cannot be opened leaves head empty, matches no signature and is refused as a
        // wrong type. The content need not agree with the extension: a GIF named .bmp passes.
        if (file.open(QIODevice::ReadOnly)) head = file.read(8);
        const bool bmp = head.startsWith("BM");
        const bool jpeg = head.startsWith("\xFF\xD8\xFF");
        const bool gif = head.startsWith("GIF87a") || head.startsWith("GIF89a");
        if (!bmp && !jpeg && !gif) {
            ui::messageBox(handle(), tr(kTextWrongType), ui::MB_OK);
            return false;
        }
    }
    const std::u16string full = path.toStdU16String();
    SendFrame(add ? kMsgAddMap : kMsgChangePicture, MapOf(m_clicked), &full);
    return true;
}

void CMapTree::OnChoosePicture(bool add)
{
    const std::optional<QString> path =
        ui::FileDialogs::openFile(handle(), QStringLiteral("(*.bmp;*.jpg;*.gif)|*.bmp;*.jpg;*.gif||"));
    if (path) UsePicture(*path, add);
}

void CMapTree::OnDeleteMap()
{
    if (!m_clicked) return;
    if (ui::messageBox(handle(), tr(kTextDeleteMap), ui::MB_OKCANCEL | ui::MB_ICONWARNING) != ui::IDOK)
        return;
    SendFrame(kMsgDeleteMap, MapOf(m_clicked));
}

void CMapTree::OnClick(const ui::NmTreeView& nm)
{
    unsigned flags = 0;
    // Stored before the test below, so a click on empty space clears m_clicked and disables the
    // commands that need a map. A hit beside the icon and label sets it, but neither selects the
    // item nor shows its map.
    m_clicked = hitTest(nm.ptDrag, &flags);
    if (!m_clicked || !(flags & (ui::TVHT_ONITEMICON | ui::TVHT_ONITEMLABEL | ui::TVHT_ONITEMSTATEICON))) return;
    selectItem(m_clicked);
    if (devicemodel::EMapRecord* map = MapOf(m_clicked)) SendFrame(kMsgShowMap, map);
}

void CMapTree::OnContextMenu(const ui::NmTreeView& nm)
{
    // A right click first acts as a click, so the map under the mouse is selected and shown, and
    // the menu commands apply to it.
    OnClick(nm);
    CMenuEx menu;
    menu.m_bPopup = true;
    if (!menu.LoadMenu(kMenuTrees)) return;
    CLanguage2::instance()->TranslateMenu(*menu.GetMenu(), kMenuTrees);
    CMenuEx* popup = menu.GetSubMenu(kPopupMap);
    if (!popup) return;
    const ui::Point at = clientToScreen(nm.ptDrag);
    ui::trackPopupMenu(*popup->GetMenu(), ui::TPM_RIGHTBUTTON, at.x, at.y, handle());
}

void CMapTree::OnEndLabelEdit(const ui::NmTvDispInfo& info)
{
    // Enter and Esc alike rename the map to the edit's text.
    const auto item = static_cast<ui::TreeItem>(info.item);
    devicemodel::EMapRecord* map = MapOf(item);
    if (!map) return;
    setItemText(item, info.text);
    const std::u16string name = info.text.toStdU16String();
    SendFrame(kMsgRenameMap, map, &name);
}

// Handles creation and the notifications reflected by the parent, then offers other messages to
// RouteDeviceMenuMessage, which gets this object as the command target. What nobody takes goes to
// the base class.
ui::LResult CMapTree::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_CREATE: {
        // The base class goes first because the image list can be set only on an existing control;
        // -1 means that creation failed.
        const ui::LResult result = TreeCtrlWnd::windowProc(message, w, l);
        if (result == -1) return result;
        ui::ImageList images;
        images.create(16, 16, ui::ILC_COLOR16 | ui::ILC_MASK, 1, 1);
        const QIcon icon = LoadSkinIcon(kSkinMapImage);
        if (!icon.isNull()) images.add(icon.pixmap(16, 16).toImage().scaled(16, 16));
        setImageList(images, ui::TVSIL_NORMAL);
        return result;
    }
    case ui::WM_REFLECT_BASE + ui::WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const ui::NotifyHeader*>(l);
        switch (hdr->code) {
        case ui::NM_CLICK: OnClick(*reinterpret_cast<const ui::NmTreeView*>(l)); return 0;
        case ui::NM_RCLICK: OnContextMenu(*reinterpret_cast<const ui::NmTreeView*>(l)); return 0;
        // The edit box is made anew for each rename, so the limit is set each time. Returning 0
        // lets the editing begin.
        case ui::TVN_BEGINLABELEDIT: setLabelEditLimit(kMaxNameChars); return 0;
        case ui::TVN_ENDLABELEDIT: OnEndLabelEdit(*reinterpret_cast<const ui::NmTvDispInfo*>(l)); return 0;
        default: break;
        }
        break;
    }
    default:
        if (const auto result = sharedwindows::RouteDeviceMenuMessage(message, w, l, *this)) return *result;
        break;
    }
    return TreeCtrlWnd::windowProc(message, w, l);
}

}  // namespace client
