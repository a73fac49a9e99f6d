#pragma once
// The map tree pane (child 20004): the electronic maps as a tree, a map
// below the map it belongs to. A click shows the map; the context menu
// (menu 136) adds a map from a picture file, deletes a map with its
// sub-maps, changes a map's picture and renames it in place. The tree
// changes no map itself: it sends the frame WM_USER + 1 to + 5, whose map
// code (EMapList) adds and deletes the items. GUI thread only.

#include <QString>
#include <cstdint>
#include <functional>

#include "client/shell/CommandIds.h"
#include "devicemodel/EMapRecord.h"
#include "devicemodel/IMapTree.h"
#include "ui/CmdTarget.h"
#include "ui/MessageStructs.h"
#include "ui/controls/TreeCtrlWnd.h"

namespace client {

class CMapTree : public ui::TreeCtrlWnd, public ui::CmdTarget, public devicemodel::IMapTree {
public:
    static constexpr int kWindowId = 20004;
    static constexpr int kMaxNameChars = 31;
    // Messages to the frame; wParam: the map's record (0: none).
    enum Message : ui::MsgId {
        kMsgAddMap = 0x401,  // lParam: the picture's path (const std::u16string*)
        kMsgDeleteMap = 0x402,
        kMsgChangePicture = 0x403,  // lParam: the picture's path (const std::u16string*)
        kMsgRenameMap = 0x404,      // lParam: the new name (const std::u16string*)
        kMsgShowMap = 0x405,
    };

    // `frame`: the window that gets the five messages; `mayEdit` checks
    // the operator's right to change maps (showing the refusal).
    CMapTree(ui::WindowHandle* frame, std::function<bool()> mayEdit);
    ~CMapTree() override;

    bool Create(const ui::Rect& rect, ui::WindowHandle parent);
    // Fills the tree from the frame's maps (ascending parent ID): a map
    // below the item of its parent, found anywhere in the tree; a map whose
    // parent has no item is left out. The shown map's item is selected.
    void FillMapTree(const std::list<std::unique_ptr<devicemodel::EMapRecord>>& maps);
    // The item holding the map ID, depth first from `item` and its
    // following siblings; 0 when none.
    ui::TreeItem FindMapItem(ui::TreeItem item, uint32_t mapId) const;
    devicemodel::EMapRecord* MapOf(ui::TreeItem item) const;

    // Checks a chosen picture file's name and sends WM_USER + 1 (add) or
    // + 3 (change) with the clicked item's map; false when refused with
    // message 134 or 135.
    bool UsePicture(const QString& path, bool add);
    ui::TreeItem ClickedItem() const { return m_clicked; }
    void SetClickedItem(ui::TreeItem item) { m_clicked = item; }

    // IMapTree
    void AddMapItem(devicemodel::EMapRecord& map, devicemodel::EMapRecord* parent) override;
    void DeleteMapItem(devicemodel::EMapRecord& map) override;
    void SetMapText(devicemodel::EMapRecord& map, const std::u16string& text) override;
    devicemodel::EMapRecord* FirstChildMap(devicemodel::EMapRecord& map) override;
    devicemodel::EMapRecord* NextSiblingMap(devicemodel::EMapRecord& map) override;

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    ui::LResult SendFrame(ui::MsgId message, devicemodel::EMapRecord* map, const std::u16string* text = nullptr);
    void OnClick(const ui::NmTreeView& nm);
    void OnContextMenu(const ui::NmTreeView& nm);
    void OnChoosePicture(bool add);
    void OnDeleteMap();
    void OnEndLabelEdit(const ui::NmTvDispInfo& info);

    ui::WindowHandle* m_frame;
    std::function<bool()> m_mayEdit;
    ui::TreeItem m_clicked = 0;
};

}  // namespace client
