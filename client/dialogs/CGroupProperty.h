#pragma once
// The group property dialog (222): one group's name, dwell time, layout
// and patrol kind (between groups or within the group, never both). It
// edits copies; after OK the caller takes them with CopyTo. GUI thread.

#include <QString>

#include "devicemodel/GroupSlot.h"
#include "ui/Dialog.h"

namespace client {

class CGroupProperty : public ui::Dialog {
public:
    static constexpr int kTemplateId = 222;
    enum Control {
        kLayout = 1018,
        kName = 1026,
        kPatrolBetween = 1105,
        kPatrolWithin = 1106,
        kDelay = 1107,
    };
    static constexpr int kMinDelay = 5;
    static constexpr int kMaxDelay = 1000;
    static constexpr int kMaxNameChars = 30;

    CGroupProperty(ui::WindowHandle parent, const devicemodel::GroupSlot& slot);
    // Name, dwell time, layout and both patrol flags into the slot.
    void CopyTo(devicemodel::GroupSlot& slot) const;

protected:
    bool onInitDialog() override;
    void doDataExchange(ui::DataExchange& dx) override;
    void onOK() override;

private:
    int m_delay;
    QString m_name;
    int m_patrolBetween;
    int m_patrolWithin;
    int m_layout;
    bool m_hasMembers;
};

}  // namespace client
