#pragma once
// The list of relayed sources (dialog 160, list 1001) that the frame keeps
// from the engine's notifications: one row per open source with the
// device's name and address, the stream (main or sub) and the viewer
// count; each row's item data is the source id. The video pane of the
// windows around it takes this page's place in the view's tab window.
// GUI thread only.

#include <QString>
#include <vector>

#include "ui/Dialog.h"
#include "ui/controls/ListCtrl.h"

namespace relayhub {

class RelaySourcesPane : public ui::Dialog {
public:
    static constexpr int kTemplateId = 160;
    static constexpr int kList = 1001;

    RelaySourcesPane();
    bool Create(ui::WindowHandle parent);

    void AddSource(int sourceId, const QString& device, const QString& stream);
    void RemoveSource(int sourceId);
    void SetViewerCount(int sourceId, int count);
    void Clear();
    std::vector<int> SourceIds() const;
    ui::ListCtrl& List() { return m_list; }

protected:
    bool onInitDialog() override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    ui::ListCtrl m_list;
};

}  // namespace relayhub
