#pragma once
// The schedule dialog (252): the frame's week schedules in a list and the
// selected one in the week grid; Save stores the grid and the name into
// the frame's list (the frame writes the list back after the dialog has
// closed). It neither adds nor removes schedules. GUI thread; Save holds
// the list's lock while it replaces the schedule.

#include "client/dialogs/SavedNote.h"
#include "client/dialogs/CScheduleWnd.h"
#include "devicemodel/ScheduleList.h"
#include "ui/Dialog.h"

namespace client {

class CScheduleConfig : public ui::Dialog {
public:
    static constexpr int kTemplateId = 252;
    enum Control {
        kList = 1009,
        kName = 1053,
        kDelete = 1054,
        kSave = 1056,
        kAdd = 1057,
    };

    CScheduleConfig(ui::WindowHandle parent, devicemodel::ScheduleList& schedules);

    CScheduleWnd& Grid() { return m_grid; }
    int SelectedRow() const { return m_selected; }

protected:
    bool onInitDialog() override;
    void doDataExchange(ui::DataExchange& dx) override;

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    void SelectRow(int row);
    void Save();
    void EnableItem(int id, bool enable) const;

    CScheduleWnd m_grid;
    devicemodel::ScheduleList& m_schedules;
    int m_selected = -1;
    QString m_name;
    SavedNote m_savedNote;  // a save's note in the caption
};

}  // namespace client
