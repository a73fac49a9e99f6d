#pragma once
// The widget of a report-mode list view (for dialog templates: a custom
// widget "ui::ListViewWidget" extending QTreeWidget). It reports to its
// window through `notify`, set when the control is adopted:
// LVN_ITEMCHANGED for selection and check changes made by the operator,
// NM_CLICK/NM_RCLICK on release, NM_DBLCLK, LVN_COLUMNCLICK, and
// LVN_DELETEITEM for every deleted row.

#include <QTreeWidget>
#include <functional>

#include "ui/MessageStructs.h"

namespace ui {

class ListViewWidget : public QTreeWidget {
public:
    explicit ListViewWidget(QWidget* parent = nullptr);

    std::function<void(int code, NmListView&)> notify;
    // While set, changes made by the program raise no LVN_ITEMCHANGED.
    bool quiet = false;

    void emitNotify(int code, int row, unsigned newState = 0, unsigned oldState = 0, unsigned changed = 0);
    unsigned stateOf(int row) const;
    // Takes the current states as reported (after changes made quietly).
    void resync();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void selectionMoved();
    std::vector<unsigned> states_;  // last reported state per row
};

}  // namespace ui
