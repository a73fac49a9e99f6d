/*
 * Turns a record path dropped on the video area into a message to the parent of the owner window,
 * with the parent looked up at each drop.
 */
#include "playback/windows/CPlayerDropTarget.h"

#include "playback/windows/PlayerWindowSupport.h"
#include "ui/DropTarget.h"
#include "ui/Wnd.h"

bool CPlayerDropTarget::Register(ui::WindowHandle videoArea, ui::WindowHandle owner)
{
    m_owner = owner;
    return ui::DropTarget::registerRecordPaths(videoArea, [this](const QString& path, ui::Point) {
               // The message carries the address of this local, so a receiver that keeps the path
               // must copy it.
               playback::RecordPathDrop drop{path};
               const ui::WindowHandle view = ui::Wnd::fromHandle(m_owner) ? ui::Wnd::fromHandle(m_owner)->getParent()
                                                                          : ui::WindowHandle::None;
               ui::sendMessage(view, playback::WM_ITEM_DROPPED, reinterpret_cast<ui::WParam>(&drop),
                               static_cast<ui::LParam>(ui::toU32(m_owner)));
           }) != nullptr;
}
