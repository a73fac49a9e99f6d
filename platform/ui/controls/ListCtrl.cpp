/*
 * Translates list view operations by row and column index into calls on the ListViewWidget behind
 * the handle, looked up afresh through as<>(), with a neutral result such as -1, false or 0 when
 * there is none. Rows are top-level items; item data, image and kept state bits lie in roles of
 * column 0. Operations that may move selection or focus run under a Quiet guard: it mutes the
 * widget while the change is made, then brings the widget's remembered row states into line, so
 * that the next operator action reports only its own changes.
 */
#include "ui/controls/ListCtrl.h"

#include <QHeaderView>
#include <algorithm>
#include <optional>

namespace ui {
namespace {

// Program changes raise no LVN_ITEMCHANGED; the widget's memory of states
// follows them. An insert or a delete touches only its own row's memory
// when no other row's state moved, so filling or emptying a list stays
// linear.
struct Quiet {
    // Any rereads every row. The other two hand the place of the change on, and the widget itself
    // falls back to a full reread when its memory doesn't fit.
    enum Change { Any,
                  Inserted,
                  Removed };
    // Make the guard before the change. For a removal, removedState must be read while the row
    // still exists.
    explicit Quiet(ListViewWidget* w, Change c = Any, int at = -1, unsigned removedState = 0, int inserted = 1)
        : widget(w), was(w->quiet), change(c), row(at), removed(removedState), count(inserted)
    {
        w->quiet = true;
    }
    // Runs after the change. A nested guard finds `was` true, leaves quiet on and skips the
    // resync, which is then left to the outermost guard.
    ~Quiet()
    {
        widget->quiet = was;
        if (was) return;
        if (change == Inserted)
            widget->resyncInserted(row, count);
        else if (change == Removed)
            widget->resyncRemoved(row, removed);
        else
            widget->resync();
    }
    ListViewWidget* widget;
    bool was;
    Change change;
    int row;
    // Selection and focus bits the removed row had; non-zero forces a full reread.
    unsigned removed;
    int count;
};

}  // namespace

namespace {

// A column that shows at all shows its heading whole: it widens where the
// heading needs more.
void keepHeadingWhole(const ListViewWidget* w, int col)
{
    // A width of 0 means a hidden column and stays 0. With a heading that needs 62 pixels, a
    // section of 40 grows to 62 and one of 80 is left alone.
    QHeaderView* header = w->header();
    if (const int size = header->sectionSize(col); size > 0 && header->sectionSizeHint(col) > size)
        header->resizeSection(col, header->sectionSizeHint(col));
}

}  // namespace

int ListCtrl::insertColumn(int col, const QString& heading, int fmt, int width) const
{
    auto* w = as<ListViewWidget>();
    if (!w) return -1;
    const int n = w->columnCount();
    // An index out of range appends: with 3 columns, both -1 and 7 give 3.
    const int at = col < 0 || col > n ? n : col;
    QTreeWidgetItem* header = w->headerItem();
    w->setColumnCount(n + 1);
    // Works from the end down so that no heading is overwritten before it is copied: with 3
    // columns and at = 1, column 3 takes 2's text, then 2 takes 1's.
    for (int c = n; c > at; --c) header->setText(c, header->text(c - 1));
    header->setText(at, heading);
    const Qt::Alignment align = fmt == LVCFMT_RIGHT ? Qt::AlignRight : fmt == LVCFMT_CENTER ? Qt::AlignHCenter
                                                                                            : Qt::AlignLeft;
    header->setTextAlignment(at, align | Qt::AlignVCenter);
    // A negative width keeps the header's default size; 0 makes the column invisible, which
    // keepHeadingWhole() respects.
    if (width >= 0) w->header()->resizeSection(at, width);
    keepHeadingWhole(w, at);
    return at;
}

bool ListCtrl::deleteColumn(int col) const
{
    auto* w = as<ListViewWidget>();
    if (!w) return false;
    const int n = w->columnCount();
    if (col < 0 || col >= n) return false;
    QTreeWidgetItem* header = w->headerItem();
    // Left to right, each column takes over its right neighbour's heading, alignment and width.
    // The last one is then a duplicate and goes when the column count shrinks below.
    for (int c = col; c + 1 < n; ++c) {
        header->setText(c, header->text(c + 1));
        header->setTextAlignment(c, Qt::Alignment(header->textAlignment(c + 1)));
        w->header()->resizeSection(c, w->header()->sectionSize(c + 1));
    }
    for (int row = 0; row < w->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = w->topLevelItem(row);
        // Only texts move. Item data, image and state sit in column 0 but belong to the row, so
        // they survive the removal of column 0.
        for (int c = col; c + 1 < n; ++c) item->setText(c, item->text(c + 1));
    }
    w->setColumnCount(n - 1);
    return true;
}

int ListCtrl::getColumnCount() const
{
    auto* w = as<ListViewWidget>();
    return w ? w->columnCount() : 0;
}

bool ListCtrl::setColumnText(int col, const QString& heading) const
{
    auto* w = as<ListViewWidget>();
    if (!w || col < 0 || col >= w->columnCount()) return false;
    w->headerItem()->setText(col, heading);
    keepHeadingWhole(w, col);
    return true;
}

QString ListCtrl::getColumnText(int col) const
{
    auto* w = as<ListViewWidget>();
    return w && col >= 0 && col < w->columnCount() ? w->headerItem()->text(col) : QString();
}

int ListCtrl::getStringWidth(const QString& text) const
{
    auto* w = as<ListViewWidget>();
    return w ? w->fontMetrics().horizontalAdvance(text) : 0;
}

int ListCtrl::getColumnWidth(int col) const
{
    auto* w = as<ListViewWidget>();
    return w && col >= 0 && col < w->columnCount() ? w->columnWidth(col) : 0;
}

bool ListCtrl::setColumnWidth(int col, int width) const
{
    auto* w = as<ListViewWidget>();
    if (!w || col < 0 || col >= w->columnCount()) return false;
    if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
        // The autosize codes must become pixels before resizeSection(). A heading of 50 pixels
        // counts as 62 with its margins; against cells that need 80 the column gets 80, against
        // cells that need 40 it gets 62.
        const int heading = width == LVSCW_AUTOSIZE_USEHEADER
                                ? ItemViewWidget::textWidth(w->header()->font(), w->headerItem()->text(col)) + kCellMargins
                                : 0;
        width = std::max(heading, w->cellsWidth(col));
    }
    w->header()->resizeSection(col, width);
    return true;
}

unsigned ListCtrl::getColumnFormat(int col) const
{
    auto* w = as<ListViewWidget>();
    return w ? w->columnFormat(col) : 0;
}

bool ListCtrl::setColumnFormat(int col, unsigned format) const
{
    auto* w = as<ListViewWidget>();
    if (!w || col < 0 || col >= w->columnCount()) return false;
    w->setColumnFormat(col, format);
    return true;
}

void ListCtrl::setSortMark(int col, bool ascending) const
{
    for (int c = 0; c < getColumnCount(); ++c) {
        // setColumnFormat() writes alignment and mark together, so the alignment read here has to
        // be passed back with only the mark bits changed. No column equals -1, which clears the
        // marks.
        unsigned format = getColumnFormat(c) & ~(HDF_SORTUP | HDF_SORTDOWN);
        if (c == col) format |= ascending ? HDF_SORTUP : HDF_SORTDOWN;
        setColumnFormat(c, format);
    }
}

int ListCtrl::insertItem(int row, const QString& text, int image) const
{
    // One row with one text; in a list of several columns the other cells start empty.
    return insertItems(row, {QStringList{text}}, image);
}

int ListCtrl::insertItems(int row, const std::vector<QStringList>& rows, int image) const
{
    auto* w = as<ListViewWidget>();
    if (!w) return -1;
    const int n = w->topLevelItemCount();
    // A row out of range appends: with 5 rows, -1 and 9 both give 5. An empty set of rows changes
    // nothing and still returns this index.
    const int at = row < 0 || row > n ? n : row;
    // Before any column exists, the text for column 0 is still stored.
    const qsizetype columns = std::max(1, w->columnCount());
    const auto withRoles = [&](QTreeWidgetItem* item) {
        item->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(0));
        item->setData(0, ItemViewWidget::kImageRole, image);
        // With check boxes on, a new row starts with state image 1, so getCheck() reads it as
        // clear.
        if (w->checkBoxes()) item->setData(0, ItemViewWidget::kStateRole, indexToStateImageMask(1));
        return item;
    };
    // A row that fills every column starts as a copy of this one, whose
    // cells are all there (still unset) and whose roles are in place: the
    // copy shares their storage, and its texts take one allocation.
    QTreeWidgetItem full;
    full.setData(static_cast<int>(columns) - 1, Qt::DisplayRole, QVariant());
    withRoles(&full);
    // Cells are filled before the rows join the view, where every change
    // of a cell would be announced to the view.
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const QStringList& texts : rows) {
        // Too few texts: the item holds just those given and its remaining cells read as empty.
        // Longer rows take the path below, which stops at the last column: 3 texts in a list of 2
        // columns lose the third.
        if (texts.size() < columns) {
            items.append(withRoles(new QTreeWidgetItem(texts)));
            continue;
        }
        auto* item = new QTreeWidgetItem(full);
        for (qsizetype c = 0; c < columns; ++c) item->setText(static_cast<int>(c), texts[c]);
        items.append(item);
    }
    // Starts only now, since building detached items can't touch the view. It ends after the
    // insertion, when the widget's row count already includes the new rows.
    Quiet q(w, Quiet::Inserted, at, 0, static_cast<int>(items.size()));
    // The view owns the items from here on.
    w->insertTopLevelItems(at, items);
    return at;
}

int ListCtrl::getItemCount() const
{
    auto* w = as<ListViewWidget>();
    return w ? w->topLevelItemCount() : 0;
}

bool ListCtrl::setItemText(int row, int sub, const QString& text) const
{
    auto* w = as<ListViewWidget>();
    // topLevelItem() gives null for a row out of range, so the null test covers both a missing
    // list and a wrong row. The other calls that take a row rely on the same.
    QTreeWidgetItem* item = w ? w->topLevelItem(row) : nullptr;
    if (!item || sub < 0 || sub >= std::max(1, w->columnCount())) return false;
    item->setText(sub, text);  // no state changes
    return true;
}

QString ListCtrl::getItemText(int row, int sub) const
{
    auto* w = as<ListViewWidget>();
    QTreeWidgetItem* item = w ? w->topLevelItem(row) : nullptr;
    return item ? item->text(sub) : QString();
}

bool ListCtrl::setItemData(int row, std::uintptr_t data) const
{
    auto* w = as<ListViewWidget>();
    QTreeWidgetItem* item = w ? w->topLevelItem(row) : nullptr;
    if (!item) return false;
    // Stored as a 64-bit number under the role that notifications read for lParam and sortItems()
    // reads for its comparison.
    item->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(data));  // no state changes
    return true;
}

std::uintptr_t ListCtrl::getItemData(int row) const
{
    auto* w = as<ListViewWidget>();
    QTreeWidgetItem* item = w ? w->topLevelItem(row) : nullptr;
    return item ? static_cast<std::uintptr_t>(item->data(0, Qt::UserRole).toULongLong()) : 0;
}

int ListCtrl::getNextItem(int start, unsigned lvni) const
{
    auto* w = as<ListViewWidget>();
    if (!w) return -1;
    // A start of -1 begins at row 0. Properties add up: asking for selected and focused finds a
    // row that is both, while no property at all gives simply the next row.
    for (int row = start + 1; row < w->topLevelItemCount(); ++row) {
        const unsigned s = w->stateOf(row);
        if ((lvni & LVNI_SELECTED) && !(s & LVIS_SELECTED)) continue;
        if ((lvni & LVNI_FOCUSED) && !(s & LVIS_FOCUSED)) continue;
        return row;
    }
    return -1;
}

int ListCtrl::getSelectedCount() const
{
    auto* w = as<ListViewWidget>();
    return w ? static_cast<int>(w->selectedItems().size()) : 0;
}

bool ListCtrl::setItemState(int row, unsigned state, unsigned mask) const
{
    auto* w = as<ListViewWidget>();
    QTreeWidgetItem* item = w ? w->topLevelItem(row) : nullptr;
    if (!item) return false;
    // Check boxes and marks are the row's own; only selection and focus
    // can move another row's state.
    std::optional<Quiet> q;
    // A full resync reads every row, so ticking many boxes one by one would cost quadratic time if
    // the guard were always made.
    if (mask & (LVIS_SELECTED | LVIS_FOCUSED)) q.emplace(w);
    if (mask & LVIS_SELECTED) item->setSelected((state & LVIS_SELECTED) != 0);
    // Focus can only be given: a mask with LVIS_FOCUSED but a clear state bit does nothing.
    // NoUpdate moves the current row without touching the selection.
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
        w->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    // Selection and focus are never stored, as stateOf() reads them live from the view. Mask bits
    // outside these three groups are ignored.
    w->setStoredState(item, state, mask & (LVIS_DROPHILITED | LVIS_OVERLAYMASK | LVIS_STATEIMAGEMASK));
    return true;
}

unsigned ListCtrl::getItemState(int row, unsigned mask) const
{
    auto* w = as<ListViewWidget>();
    QTreeWidgetItem* item = w ? w->topLevelItem(row) : nullptr;
    if (!item) return 0;
    // Joins the live selection and focus bits with the kept ones. A selected, ticked row holds 0x2
    // and 0x2000; masked with LVIS_STATEIMAGEMASK it gives 0x2000.
    return (w->stateOf(row) | (ItemViewWidget::storedState(item) & 0xFFFF)) & mask;
}

std::uint32_t ListCtrl::setExtendedStyle(std::uint32_t exStyle) const
{
    auto* w = as<ListViewWidget>();
    if (!w) return 0;
    Quiet q(w);
    const std::uint32_t before = w->extendedStyle();
    // The new set replaces the old one whole, so a caller who wants to add one style must merge it
    // with the current ones, as setCheckBoxes() does.
    w->setExtendedStyle(exStyle);
    return before;
}

std::uint32_t ListCtrl::getExtendedStyle() const
{
    auto* w = as<ListViewWidget>();
    return w ? w->extendedStyle() : 0;
}

ImageList ListCtrl::setImageList(const ImageList& list, int which) const
{
    auto* w = as<ListViewWidget>();
    if (!w) return ImageList();
    // Anything but LVSIL_STATE means the item images.
    const int slot = which == LVSIL_STATE ? 2 : 0;
    ImageList before = w->imageList(slot);
    w->setImageList(slot, list);
    return before;
}

ImageList ListCtrl::getImageList(int which) const
{
    auto* w = as<ListViewWidget>();
    return w ? w->imageList(which == LVSIL_STATE ? 2 : 0) : ImageList();
}

bool ListCtrl::setItemImage(int row, int image) const
{
    auto* w = as<ListViewWidget>();
    QTreeWidgetItem* item = w ? w->topLevelItem(row) : nullptr;
    if (!item) return false;
    item->setData(0, ItemViewWidget::kImageRole, image);
    return true;
}

int ListCtrl::getItemImage(int row) const
{
    auto* w = as<ListViewWidget>();
    QTreeWidgetItem* item = w ? w->topLevelItem(row) : nullptr;
    return item ? item->data(0, ItemViewWidget::kImageRole).toInt() : -1;
}

void ListCtrl::setCheckBoxes(bool on) const
{
    auto* w = as<ListViewWidget>();
    if (!w) return;
    setExtendedStyle(on ? (w->extendedStyle() | LVS_EX_CHECKBOXES) : (w->extendedStyle() & ~LVS_EX_CHECKBOXES));
}

bool ListCtrl::setCheck(int row, bool checked) const
{
    // Ticked is image 2, bits 0x2000; clear is image 1, bits 0x1000. The mask names neither
    // selection nor focus, so no resync follows.
    return setItemState(row, indexToStateImageMask(checked ? 2 : 1), LVIS_STATEIMAGEMASK);
}

// A missing row, or one without a state image, gives index 0 and so counts as not ticked.
bool ListCtrl::getCheck(int row) const { return stateImageIndexOf(getItemState(row, LVIS_STATEIMAGEMASK)) == 2; }

int ListCtrl::hitTest(Point client, unsigned* flags, int* sub) const
{
    auto* w = as<ListViewWidget>();
    if (!w) {
        // The outputs are filled in even without a list, so callers may read them unconditionally.
        if (flags) *flags = LVHT_NOWHERE;
        if (sub) *sub = -1;
        return -1;
    }
    return w->hitTest(client, flags, sub);
}

bool ListCtrl::getItemRect(int row, Rect& r, int code) const
{
    auto* w = as<ListViewWidget>();
    QTreeWidgetItem* item = w ? w->topLevelItem(row) : nullptr;
    if (!item) return false;
    const ItemViewWidget::Parts parts = w->partsOf(item, 0);
    if (parts.cell.height() <= 0) return false;  // a first column of width 0 still has its row
    QRect q;
    // Without an image the result is an upright line of no width at the label's left edge, which
    // still tells where the icon would stand.
    if (code == LVIR_ICON) q = parts.icon.isEmpty() ? QRect(parts.label.left(), parts.cell.top(), 0, parts.cell.height()) : parts.icon;
    else if (code == LVIR_LABEL) q = parts.label;
    else q = QRect(w->columnViewportPosition(0), parts.cell.top(), w->header()->length(), parts.cell.height());
    const Point tl = w->toClient(q.topLeft());
    // Right and bottom are exclusive, unlike QRect::right(): left 10 and width 20 give 30, not 29.
    r = Rect{tl.x, tl.y, tl.x + q.width(), tl.y + q.height()};
    return true;
}

bool ListCtrl::deleteItem(int row) const
{
    auto* w = as<ListViewWidget>();
    if (!w || !w->topLevelItem(row)) return false;
    // Sent while the row still exists, so that the notification can carry its item data.
    w->emitNotify(LVN_DELETEITEM, row);
    // The state is read here, before the row goes; the resync happens after the delete, when this
    // guard is destroyed.
    Quiet q(w, Quiet::Removed, row, w->stateOf(row));
    // takeTopLevelItem() only detaches the item and passes ownership to the caller, hence the
    // delete.
    delete w->takeTopLevelItem(row);
    return true;
}

bool ListCtrl::deleteAllItems() const
{
    auto* w = as<ListViewWidget>();
    if (!w) return false;
    // Every row hears of its deletion while all are still there, the last
    // first, so that the rows' numbers stay what the owner knows.
    for (int row = w->topLevelItemCount() - 1; row >= 0; --row) w->emitNotify(LVN_DELETEITEM, row);
    Quiet q(w);
    w->clear();
    return true;
}

bool ListCtrl::ensureVisible(int row) const
{
    auto* w = as<ListViewWidget>();
    QTreeWidgetItem* item = w ? w->topLevelItem(row) : nullptr;
    if (!item) return false;
    w->scrollToItem(item);
    return true;
}

bool ListCtrl::sortItems(int (*cmp)(LParam, LParam, LParam), LParam sortData) const
{
    auto* w = as<ListViewWidget>();
    if (!w || !cmp) return false;
    Quiet q(w);
    QTreeWidgetItem* current = w->currentItem();
    std::vector<QTreeWidgetItem*> items;
    std::vector<QTreeWidgetItem*> selected;
    // Detached items lose selection and focus, so both are remembered by item pointer, which stays
    // valid through the sort, rather than by row number.
    for (QTreeWidgetItem* i : w->selectedItems()) selected.push_back(i);
    while (w->topLevelItemCount() > 0) items.push_back(w->takeTopLevelItem(0));
    auto data = [](QTreeWidgetItem* i) { return static_cast<LParam>(i->data(0, Qt::UserRole).toULongLong()); };
    // The list has no rows while cmp runs, so cmp must work from the item data alone and order it
    // consistently. Equal rows keep their order: data 3, 1, 3 becomes 1, then the two 3s as they
    // stood.
    std::stable_sort(items.begin(), items.end(),
                     [&](QTreeWidgetItem* a, QTreeWidgetItem* b) { return cmp(data(a), data(b), sortData) < 0; });
    for (QTreeWidgetItem* i : items) w->addTopLevelItem(i);
    // Only after the rows are back: setSelected() has no effect on an item outside a view. The
    // current row follows with NoUpdate so that it leaves this selection alone.
    for (QTreeWidgetItem* i : selected) i->setSelected(true);
    if (current) w->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    return true;
}

}  // namespace ui
