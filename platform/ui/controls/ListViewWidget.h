#pragma once
// The widget of a report-mode list view (for dialog templates: a custom
// widget "ui::ListViewWidget"). It reports to its window through `notify`:
// LVN_ITEMCHANGED for selection and check changes made by the operator,
// NM_CLICK/NM_RCLICK on release, NM_DBLCLK, LVN_COLUMNCLICK, LVN_BEGINDRAG,
// LVN_DELETEITEM for every deleted row and NM_CUSTOMDRAW while painting
// (with sub-item stages on request). Header items carry HDF_* formats; the
// sort marks HDF_SORTUP and HDF_SORTDOWN show as an arrow.
// With LVS_OWNERDRAWFIXED the rows are the owner's: their height comes from
// one WM_MEASUREITEM and each row is drawn by a WM_DRAWITEM (ODT_LISTVIEW,
// the row's bounds, ODS_SELECTED and ODS_FOCUS), both reflected to the
// list's own window first. A press on a header divider asks HDN_BEGINTRACK
// (NmHeader) first; a non-zero answer leaves the column's width alone.

#include <cstdint>
#include <vector>

#include "ui/controls/ItemViewWidget.h"

namespace ui {

class ListViewWidget : public ItemViewWidget {
public:
    explicit ListViewWidget(QWidget* parent = nullptr);

    // LVS_* window styles and LVS_EX_* extended styles.
    void setListStyle(std::uint32_t style);
    void setExtendedStyle(std::uint32_t exStyle);
    std::uint32_t extendedStyle() const { return exStyle_; }

    // HDF_* format of a column's header item.
    unsigned columnFormat(int column) const;
    void setColumnFormat(int column, unsigned format);

    // LVHT_* hit test at a point of the client area: the row or -1, and the column.
    int hitTest(Point client, unsigned* flags, int* column) const;

    void emitNotify(int code, int row, unsigned newState = 0, unsigned oldState = 0, unsigned changed = 0);
    // LVIS_SELECTED and LVIS_FOCUSED of the row.
    unsigned stateOf(int row) const;
    // Takes the current states as reported (after changes made quietly).
    void resync();
    // The same after `count` rows were inserted quietly at `row`: only
    // their states are read, unless the others' changed meanwhile.
    void resyncInserted(int row, int count = 1);
    // The same after the row at `row`, whose state was `removedState`, was
    // removed quietly.
    void resyncRemoved(int row, unsigned removedState);
    // Sends HDN_BEGINTRACK for the column (the header's divider pressed);
    // true when the owner refuses.
    bool trackRefused(int column) const;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void startDrag(Qt::DropActions) override;
    LResult customDraw(unsigned stage, Dc& dc, const QRect& viewportRect, QTreeWidgetItem* item, int column,
                       ColorRef& text, ColorRef& bk) const override;
    void checkToggled(QTreeWidgetItem* item, unsigned oldState) override;
    bool isList() const override { return true; }
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    int rowHeightHint() const override;

private:
    // Owner-drawn rows.
    void setOwnerDraw(bool on);
    void drawOwnerRow(QPainter* painter, const QStyleOptionViewItem& option, QTreeWidgetItem* item) const;
    // The list's window.
    WindowHandle listWindow() const;
    // Sends the message to the list's window, then, unanswered, to its parent.
    LResult sendOwner(MsgId message, LParam l) const;
    void selectionMoved();
    void notifyAt(int code, QPoint viewportPt);
    std::vector<unsigned> states_;  // last reported selection state per row
    std::uint32_t exStyle_ = 0;
    QPoint pressPos_;
    bool ownerDraw_ = false;
    mutable int ownerDrawHeight_ = 0;  // 0 until the owner has answered WM_MEASUREITEM
};

}  // namespace ui
