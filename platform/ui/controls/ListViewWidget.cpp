/*
 * Turns Qt's selection, mouse, drag and header events into list view notifications sent through
 * notify, and answers hit tests and drawing in the control's client coordinates. states_ remembers
 * the selection and focus bits last seen for each row; selectionMoved() compares them with the
 * live ones and reports the differences unless quiet is set. After a change by the program one of
 * the resync functions must bring that memory up to date, or later comparisons work from stale
 * rows. Owner-drawn rows take another path: measure and draw messages go to the list's own window
 * first, then to its parent.
 */
#include "ui/controls/ListViewWidget.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <cstdlib>

#include "ui/Codes.h"
#include "ui/Dc.h"
#include "ui/Dispatcher.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"

namespace ui {
namespace {

// Comes after the three roles ItemViewWidget defines, +1 to +3, so that none is shared.
constexpr int kFormatRole = Qt::UserRole + 4;  // HDF_SORTUP / HDF_SORTDOWN of a header item

// Draws the sort mark of a column as a small arrow at the right of its section.
class SortMarkHeader : public QHeaderView {
public:
    explicit SortMarkHeader(ListViewWidget* view) : QHeaderView(Qt::Horizontal, view), view_(view) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logical) const override
    {
        // The base class may leave pen, font or clipping changed; the arrow is drawn with the
        // painter as it was handed in.
        painter->save();
        QHeaderView::paintSection(painter, rect, logical);
        painter->restore();
        const unsigned fmt = view_->columnFormat(logical);
        if (!(fmt & (HDF_SORTUP | HDF_SORTDOWN)) || rect.width() < 16) return;
        // Four rows, 7 pixels wide at the base: apex up for HDF_SORTUP.
        const int left = rect.right() - 11;
        const int top = rect.top() + (rect.height() - 4) / 2;
        for (int i = 0; i < 4; ++i) {
            // The row widths are 1, 3, 5, 7 for the upward arrow and 7, 5, 3, 1 for the downward
            // one.
            const int half = (fmt & HDF_SORTUP) ? i : 3 - i;
            painter->fillRect(QRect(left + 3 - half, top + i, 2 * half + 1, 1), QColor(96, 96, 96));
        }
    }

    // A press or double click on a divider starts tracking only when the
    // list's owner agrees.
    void mousePressEvent(QMouseEvent* e) override
    {
        // A refused press never reaches QHeaderView, so it neither resizes nor counts as a click
        // on the heading.
        if (!refused(e)) QHeaderView::mousePressEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        if (!refused(e)) QHeaderView::mouseDoubleClickEvent(e);
    }

private:
    bool refused(const QMouseEvent* e) const
    {
        const int column = dividerAt(e->position().toPoint().x());
        // trackRefused() sends a notification, so it stands last: the owner is asked only about a
        // left press that really hits a divider.
        return e->button() == Qt::LeftButton && column >= 0 && view_->trackRefused(column);
    }
    // The column whose right edge lies within the grip margin of x; the
    // last one in view order where zero-width columns share an edge.
    int dividerAt(int x) const
    {
        // At least 2 pixels on either side, even where the style gives a smaller margin.
        const int grip = std::max(2, style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this));
        int found = -1;
        // Goes by position on screen, since the operator may have dragged columns into another
        // order.
        for (int visual = 0; visual < count(); ++visual) {
            const int logical = logicalIndex(visual);
            if (isSectionHidden(logical)) continue;
            const int edge = sectionViewportPosition(logical) + sectionSize(logical);
            // No early exit, so a later match wins. If a column ends at 100 and the next has width
            // 0, both edges are at 100 and the second is found, which lets the operator pull it
            // open again.
            if (std::abs(x - edge) <= grip) found = logical;
        }
        return found;
    }

    ListViewWidget* view_;
};

}  // namespace

ListViewWidget::ListViewWidget(QWidget* parent) : ItemViewWidget(parent)
{
    // Must come before the header() calls and the connection below, which would otherwise reach
    // the header that this one replaces.
    setHeader(new SortMarkHeader(this));
    setRootIsDecorated(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAllColumnsShowFocus(true);
    setDragEnabled(true);
    // QTreeWidget starts with one column; a list has none until one is inserted.
    setColumnCount(0);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    setFullRowSelect(true);
    // Qt reports selection and focus by separate signals. Both lead to the same comparison: the
    // first to arrive reports what has changed so far, the second only what is left.
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { selectionMoved(); });
    connect(this, &QTreeWidget::currentItemChanged, this, [this] { selectionMoved(); });
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        NmListView nm;
        // A click on a heading concerns no row.
        nm.iItem = -1;
        nm.iSubItem = column;
        nm.hdr.code = LVN_COLUMNCLICK;
        if (notify) notify(nm.hdr);
    });
}

void ListViewWidget::setListStyle(std::uint32_t style)
{
    setOwnerDraw((style & LVS_OWNERDRAWFIXED) != 0);
    setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
    setHeaderHidden((style & LVS_NOCOLUMNHEADER) != 0);
    // Headings that can't be clicked raise no sectionClicked, and so no LVN_COLUMNCLICK.
    header()->setSectionsClickable(!(style & LVS_NOSORTHEADER));
}

void ListViewWidget::setExtendedStyle(std::uint32_t exStyle)
{
    // Kept whole, including styles that have no effect here, so that the full set can be read
    // back.
    exStyle_ = exStyle;
    setGridLines((exStyle & LVS_EX_GRIDLINES) != 0);
    setFullRowSelect((exStyle & LVS_EX_FULLROWSELECT) != 0);
    setCheckBoxes((exStyle & LVS_EX_CHECKBOXES) != 0);
    header()->setSectionsMovable((exStyle & LVS_EX_HEADERDRAGDROP) != 0);
}

unsigned ListViewWidget::columnFormat(int column) const
{
    if (column < 0 || column >= columnCount()) return 0;
    // The stored alignment also holds the vertical centring, which would spoil the comparisons
    // below.
    const int align = headerItem()->textAlignment(column) & Qt::AlignHorizontal_Mask;
    const unsigned justify = align == Qt::AlignRight ? HDF_RIGHT : align == Qt::AlignHCenter ? HDF_CENTER
                                                                                             : HDF_LEFT;
    return justify | headerItem()->data(column, kFormatRole).toUInt();
}

void ListViewWidget::setColumnFormat(int column, unsigned format)
{
    if (column < 0 || column >= columnCount()) return;
    const unsigned justify = format & HDF_JUSTIFYMASK;
    // Any justification other than right or centre falls back to left.
    const Qt::Alignment align = justify == HDF_RIGHT ? Qt::AlignRight : justify == HDF_CENTER ? Qt::AlignHCenter
                                                                                              : Qt::AlignLeft;
    headerItem()->setTextAlignment(column, align | Qt::AlignVCenter);
    headerItem()->setData(column, kFormatRole, format & (HDF_SORTUP | HDF_SORTDOWN));
    header()->viewport()->update();
    viewport()->update();
}

int ListViewWidget::hitTest(Point client, unsigned* flags, int* column) const
{
    const QPoint vp = toViewport(client);
    // Collects the sides on which the point lies outside; two can combine, such as above and to
    // the left. With any of them set, neither row nor column is looked up and both come out as -1.
    unsigned f = 0;
    if (vp.y() < 0) f |= LVHT_ABOVE;
    else if (vp.y() >= viewport()->height()) f |= LVHT_BELOW;
    if (vp.x() < 0) f |= LVHT_TOLEFT;
    else if (vp.x() >= viewport()->width()) f |= LVHT_TORIGHT;
    QTreeWidgetItem* item = f ? nullptr : rowAt(vp.y());
    const int col = f ? -1 : columnAt(vp.x());
    int row = item ? indexOfTopLevelItem(item) : -1;
    // Tested from left to right, so the gap before a part counts towards it. With a state image
    // ending at 15 and an image ending at 33, x = 10 is the state image, 20 the image and 40 the
    // label.
    if (item && col == 0) {
        const Parts p = partsOf(item, 0);
        f = !p.stateIcon.isEmpty() && vp.x() <= p.stateIcon.right() ? LVHT_ONITEMSTATEICON
            : !p.icon.isEmpty() && vp.x() <= p.icon.right()         ? LVHT_ONITEMICON
                                                                    : LVHT_ONITEMLABEL;
    } else if (item && col > 0 && fullRowSelect_) {
        f = LVHT_ONITEMLABEL;
    } else if (f == 0) {
        // Inside the view but on no row, right of the columns, or on a further column without full
        // row select. The row is then -1, though the column under the point is still reported.
        f = LVHT_NOWHERE;
        row = -1;
    }
    if (flags) *flags = f;
    if (column) *column = col;
    return row;
}

unsigned ListViewWidget::stateOf(int row) const
{
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item) return 0;
    unsigned s = 0;
    if (item->isSelected()) s |= LVIS_SELECTED;
    // The current row counts as focused even while the widget lacks the keyboard focus; drawing
    // asks for both.
    if (currentItem() == item) s |= LVIS_FOCUSED;
    return s;
}

void ListViewWidget::emitNotify(int code, int row, unsigned newState, unsigned oldState, unsigned changed)
{
    // quiet is not looked at here but by selectionMoved(), so a deletion by the program is still
    // announced.
    if (!notify) return;
    NmListView nm;
    nm.hdr.code = code;
    nm.iItem = row;
    nm.uNewState = newState;
    nm.uOldState = oldState;
    nm.uChanged = changed;
    // The row must still exist for lParam to be filled in, so deletions have to be announced
    // beforehand.
    if (QTreeWidgetItem* item = topLevelItem(row))
        nm.lParam = static_cast<std::uintptr_t>(item->data(0, Qt::UserRole).toULongLong());
    notify(nm.hdr);
}

void ListViewWidget::checkToggled(QTreeWidgetItem* item, unsigned oldState)
{
    // The new state is read from the item, so the toggle must already be stored. Ticking a clear
    // box sends 0x1000 as old and 0x2000 as new.
    emitNotify(LVN_ITEMCHANGED, indexOfTopLevelItem(item), storedState(item) & LVIS_STATEIMAGEMASK,
               oldState & LVIS_STATEIMAGEMASK, LVIF_STATE);
}

LResult ListViewWidget::customDraw(unsigned stage, Dc& dc, const QRect& rect, QTreeWidgetItem* item, int column,
                                   ColorRef& text, ColorRef& bk) const
{
    if (!notify) return CDRF_DODEFAULT;
    NmLvCustomDraw cd;
    cd.nmcd.hdr.code = NM_CUSTOMDRAW;
    cd.nmcd.drawStage = stage;
    cd.nmcd.dc = &dc;
    const Point tl = toClient(rect.topLeft());
    cd.nmcd.rc = Rect{tl.x, tl.y, tl.x + rect.width(), tl.y + rect.height()};
    // For a stage of the whole control there is no item, and these fields keep their defaults.
    if (item) {
        cd.nmcd.itemSpec = static_cast<std::uintptr_t>(indexOfTopLevelItem(item));
        cd.nmcd.itemlParam = static_cast<std::uintptr_t>(item->data(0, Qt::UserRole).toULongLong());
        cd.nmcd.itemState = (item->isSelected() ? CDIS_SELECTED : 0u) | (item == currentItem() && hasFocus() ? CDIS_FOCUS : 0u);
        cd.iSubItem = column;
    }
    // The colours go both ways: the receiver sees the proposed ones, and what it leaves in the
    // structure is copied back whatever it answers.
    cd.clrText = text;
    cd.clrTextBk = bk;
    const LResult r = notify(cd.nmcd.hdr);
    text = cd.clrText;
    bk = cd.clrTextBk;
    return r;
}

void ListViewWidget::resync()
{
    // Takes the live states over without reporting anything.
    states_.assign(static_cast<std::size_t>(topLevelItemCount()), 0);
    for (int row = 0; row < topLevelItemCount(); ++row) states_[static_cast<std::size_t>(row)] = stateOf(row);
}

// With 5 rows remembered and 2 inserted at 3, the count is 7 and the sizes fit: entries 3 and 4
// come in as 0 and the old row 3 moves to 5. If a signal during the insertion already made
// selectionMoved() grow the memory to 7, 7 + 2 no longer fits and everything is reread.
void ListViewWidget::resyncInserted(int row, int count)
{
    const int n = topLevelItemCount();
    // A new row that took the focus or the selection may have taken it from
    // another: then all are read again.
    bool fresh = row >= 0 && count >= 0 && row + count <= n &&
                 states_.size() + static_cast<std::size_t>(count) == static_cast<std::size_t>(n);
    for (int r = row; fresh && r < row + count; ++r) fresh = stateOf(r) == 0;
    if (!fresh) {
        resync();
        return;
    }
    states_.insert(states_.begin() + row, static_cast<std::size_t>(count), 0u);
}

// Called when the row is already gone, so the memory must be exactly one entry longer than the
// list: deleting one of 4 rows leaves 4 entries for 3 rows. removedState dates from before the
// removal.
void ListViewWidget::resyncRemoved(int row, unsigned removedState)
{
    // A removed row that held the focus or a selection may have handed it
    // to another: then all are read again.
    if (row < 0 || removedState != 0 || states_.size() != static_cast<std::size_t>(topLevelItemCount()) + 1) {
        resync();
        return;
    }
    states_.erase(states_.begin() + row);
}

void ListViewWidget::selectionMoved()
{
    const int n = topLevelItemCount();
    // Rows may have come or gone before the signal; entries for new rows start as neither selected
    // nor focused.
    states_.resize(static_cast<std::size_t>(n), 0);
    for (int row = 0; row < n; ++row) {
        const unsigned now = stateOf(row);
        const unsigned before = states_[static_cast<std::size_t>(row)];
        if (now == before) continue;
        // Stored before the notification goes out: the receiver may change the selection and so
        // enter this function again, and the inner pass must not report this row a second time.
        states_[static_cast<std::size_t>(row)] = now;
        // quiet mutes only the message, the memory is updated all the same. Moving a selection
        // from row 2 to row 5 sends two notifications, row 2 losing LVIS_SELECTED and row 5
        // gaining it.
        if (!quiet) emitNotify(LVN_ITEMCHANGED, row, now, before, LVIF_STATE);
    }
}

void ListViewWidget::notifyAt(int code, QPoint vp)
{
    if (!notify) return;
    const QModelIndex index = indexAt(vp);
    NmListView nm;
    nm.hdr.code = code;
    // A point beside the rows is still reported, with row -1 and column 0; lParam then keeps its
    // default. The model row is the list's row because items have no parents here.
    nm.iItem = index.isValid() ? index.row() : -1;
    nm.iSubItem = index.isValid() ? index.column() : 0;
    nm.ptAction = toClient(vp);
    if (QTreeWidgetItem* item = topLevelItem(nm.iItem))
        nm.lParam = static_cast<std::uintptr_t>(item->data(0, Qt::UserRole).toULongLong());
    notify(nm.hdr);
}

void ListViewWidget::mousePressEvent(QMouseEvent* e)
{
    // A drag starts only after the mouse has moved some way, so startDrag() needs the place of the
    // press to name the right row.
    if (e->button() == Qt::LeftButton) pressPos_ = e->position().toPoint();
    ItemViewWidget::mousePressEvent(e);
}

void ListViewWidget::mouseReleaseEvent(QMouseEvent* e)
{
    // The base class goes first, so that the selection has settled when the owner hears of the
    // click. The click is sent on release, not on press.
    QTreeWidget::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton) notifyAt(NM_CLICK, e->position().toPoint());
    if (e->button() == Qt::RightButton) notifyAt(NM_RCLICK, e->position().toPoint());
}

void ListViewWidget::mouseDoubleClickEvent(QMouseEvent* e)
{
    QTreeWidget::mouseDoubleClickEvent(e);
    // Sent for a double click of any button.
    notifyAt(NM_DBLCLK, e->position().toPoint());
}

// Qt's own drag is never started; the owner gets the notification and decides what follows.
void ListViewWidget::startDrag(Qt::DropActions) { notifyAt(LVN_BEGINDRAG, pressPos_); }

// Owner-drawn rows and header tracking.

void ListViewWidget::setOwnerDraw(bool on)
{
    if (on == ownerDraw_) return;
    ownerDraw_ = on;
    // 0 means not yet measured, so the owner is asked again the next time a row height is needed.
    ownerDrawHeight_ = 0;
    doItemsLayout();
    viewport()->update();
}

WindowHandle ListViewWidget::listWindow() const
{
    // The list itself when a template's control, else the host it lives in.
    for (const QWidget* w = this; w; w = w->parentWidget())
        if (const WindowHandle h = WindowRegistry::instance().fromWidget(w); h != WindowHandle::None) return h;
    return WindowHandle::None;
}

LResult ListViewWidget::sendOwner(MsgId message, LParam l) const
{
    const WindowHandle h = listWindow();
    if (h == WindowHandle::None) return 0;
    const auto id = static_cast<WParam>(WindowRegistry::instance().ctrlId(h));
    // The list's own window gets the reflected message first, so a class derived from the control
    // can answer for itself. Only an answer of 0 sends the plain message on to the parent.
    if (const LResult r = send(h, WM_REFLECT_BASE + message, id, l); r != 0) return r;
    const WindowHandle parent = WindowRegistry::instance().parent(h);
    return parent == WindowHandle::None ? 0 : send(parent, message, id, l);
}

int ListViewWidget::rowHeightHint() const
{
    if (!ownerDraw_) return ItemViewWidget::rowHeightHint();
    // The owner is asked once and its answer serves for every row. Without a window nothing is
    // cached and the ordinary height stands in.
    if (ownerDrawHeight_ == 0) {
        const WindowHandle h = listWindow();
        if (h == WindowHandle::None) return ItemViewWidget::rowHeightHint();  // asked again once it has a window
        MeasureItemInfo mi;
        mi.ctlType = ODT_LISTVIEW;
        mi.ctlId = static_cast<unsigned>(WindowRegistry::instance().ctrlId(h));
        // Offered as a suggestion; it stays in force when nobody changes it.
        mi.itemHeight = static_cast<unsigned>(ItemViewWidget::rowHeightHint());
        sendOwner(WM_MEASUREITEM, reinterpret_cast<LParam>(&mi));
        // An answer of 0 becomes 1, because a cached 0 would mean unmeasured and bring the
        // question back on each call.
        ownerDrawHeight_ = std::max(1, static_cast<int>(mi.itemHeight));
    }
    return ownerDrawHeight_;
}

void ListViewWidget::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The owner's drawing replaces the whole row, check box and images included.
    if (ownerDraw_)
        drawOwnerRow(painter, option, itemFromIndex(index));
    else
        ItemViewWidget::drawRow(painter, option, index);
}

void ListViewWidget::drawOwnerRow(QPainter* painter, const QStyleOptionViewItem& option, QTreeWidgetItem* item) const
{
    const WindowHandle h = listWindow();
    if (!item || h == WindowHandle::None) return;
    painter->save();
    const Point origin = toClient(QPoint(0, 0));
    // The painter starts at the viewport's corner. If that lies at client (0, 22) below a header,
    // moving by -22 puts what the owner draws at client y 22 on the viewport's top line.
    painter->translate(-origin.x, -origin.y);
    Dc dc(painter);
    // The row's bounds: every column, scrolled as the cells are.
    const Point topLeft = toClient(QPoint(-horizontalOffset(), option.rect.top()));
    DrawItemInfo dis;
    dis.ctlType = ODT_LISTVIEW;
    dis.ctlId = static_cast<unsigned>(WindowRegistry::instance().ctrlId(h));
    dis.itemId = static_cast<unsigned>(indexOfTopLevelItem(item));
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = (item->isSelected() ? ODS_SELECTED : 0u) | (item == currentItem() && hasFocus() ? ODS_FOCUS : 0u);
    dis.hwndItem = h;
    dis.dc = &dc;
    // As wide as all columns together, visible or not; scrolled 30 pixels to the right, the row
    // starts 30 pixels further left.
    dis.rcItem = Rect{topLeft.x, topLeft.y, topLeft.x + header()->length(), topLeft.y + option.rect.height()};
    dis.itemData = static_cast<std::uintptr_t>(item->data(0, Qt::UserRole).toULongLong());
    sendOwner(WM_DRAWITEM, reinterpret_cast<LParam>(&dis));
    // Takes back the shift and whatever the owner changed on the painter.
    painter->restore();
}

bool ListViewWidget::trackRefused(int column) const
{
    // With nobody to ask, tracking is allowed; otherwise any non-zero answer forbids it.
    if (!notify) return false;
    NmHeader nm;
    nm.hdr.code = HDN_BEGINTRACK;
    nm.iItem = column;
    return notify(nm.hdr) != 0;
}

}  // namespace ui
