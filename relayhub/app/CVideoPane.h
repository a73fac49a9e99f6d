#pragma once
// The video pane (dialog 160, list 1280), the page "视频监控" of the
// frame's view: one row per device stream the relay pulls, with the
// device's name and address, the stream (main or sub) and the number of
// viewers. The frame adds and removes rows from the engine's notifications
// and refreshes the counts; each row's item data is the source id. The
// list fills the pane, and its headers follow the language.
// GUI thread only.

#include <QString>
#include <vector>

#include "ui/Dialog.h"
#include "ui/controls/ListCtrl.h"

namespace relayhub {

class CVideoPane : public ui::Dialog {
public:
    static constexpr int kTemplateId = 160;
    static constexpr int kList = 1280;
    // Headers of the three columns.
    static constexpr int kColumnTexts[] = {313, 315, 314};
    // The row list's state images: the relayed stream, a device, a channel.
    static constexpr int kRowIcons[] = {226, 192, 320};

    CVideoPane();
    bool Create(ui::WindowHandle parent);

    void AddSource(int sourceId, const QString& device, const QString& stream);
    void RemoveSource(int sourceId);
    void SetViewerCount(int sourceId, int count);
    void Clear();
    std::vector<int> SourceIds() const;
    // Translates the pane and the headers again after a language change.
    void RetranslateTexts();
    ui::ListCtrl& List() { return m_list; }

protected:
    bool onInitDialog() override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    void InitList();

    ui::ListCtrl m_list;
};

}  // namespace relayhub
