/*
 * Paints a tree widget that serves as tree or as list, with state images, check boxes and colours
 * from a custom-draw answer. partsIn() lays out a cell, and painting, width measuring and the
 * mouse test use it, so they agree on where things lie. paintEvent() asks customDraw() first and
 * keeps the answer in controlAnswer_; drawRow() reads that and leaves its own answer in row_,
 * which paintCell() reads when the delegate calls it for a cell. Item state is one number held in
 * column 0, changed through setStoredState().
 */
#include "ui/controls/ItemViewWidget.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidgetItemIterator>
#include <cmath>

#include "ui/Dc.h"
#include "ui/WindowAudit.h"

namespace ui {

// Draws every cell through the widget, which knows the images, states and
// the colours of the custom-draw answer.
class ItemDelegate : public QStyledItemDelegate {
public:
    // The view is also the parent, so Qt deletes the delegate with it and view_ stays valid.
    explicit ItemDelegate(ItemViewWidget* view) : QStyledItemDelegate(view), view_(view) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        view_->paintCell(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // From the layout of a cell, without asking the view where it lies.
        const ItemViewWidget::Parts parts = view_->partsIn(view_->itemFromIndex(index), index.column(), QRect(0, 0, 100000, 1));
        // The trial cell starts at x 0, so label.left() is the room the images take.
        return QSize(parts.label.left() + ItemViewWidget::textWidth(view_->font(), index.data().toString()) + 8,
                     view_->rowHeightHint());
    }

private:
    ItemViewWidget* view_;
};

namespace {

// The layer's check box pictures: 0 none, 1 clear, 2 ticked.
ImageList makeCheckBoxImages()
{
    constexpr int kSize = 16;
    QImage strip(kSize * 3, kSize, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    // Picture 0 stays clear, as state image 0 means no box.
    for (int i = 1; i <= 2; ++i) {
        const QRect box(i * kSize + 1, 1, 13, 13);
        p.fillRect(box, QColor(112, 112, 112));
        p.fillRect(box.adjusted(1, 1, -1, -1), Qt::white);
        if (i == 2) {
            p.setPen(QPen(Qt::black, 2));
            p.drawLine(box.left() + 3, box.top() + 6, box.left() + 5, box.top() + 9);
            p.drawLine(box.left() + 5, box.top() + 9, box.left() + 10, box.top() + 3);
        }
    }
    p.end();
    ImageList list;
    list.create(kSize, kSize, ILC_COLOR32 | ILC_MASK, 3, 1);
    list.add(strip);
    return list;
}

}  // namespace

ItemViewWidget::ItemViewWidget(QWidget* parent) : QTreeWidget(parent)
{
    setItemDelegate(new ItemDelegate(this));
    // Lets Qt measure one row for all; this holds because rowHeightHint() does not look at the
    // item.
    setUniformRowHeights(true);
}

void ItemViewWidget::setImageList(int which, const ImageList& list)
{
    (which == 2 ? states_ : images_) = list;
    // New images can change the row height and the label position, so a repaint alone is not
    // enough.
    doItemsLayout();
    viewport()->update();
}

ImageList ItemViewWidget::imageList(int which) const { return which == 2 ? states_ : images_; }

void ItemViewWidget::setCheckBoxes(bool on)
{
    checkBoxes_ = on;
    if (on && !checkBoxImages_.isValid()) checkBoxImages_ = makeCheckBoxImages();
    // Put back to its former value at the end, so a caller that raised quiet itself keeps it
    // raised.
    const bool wasQuiet = std::exchange(quiet, true);
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        const int now = stateImageIndexOf(storedState(*it));
        // Items that already have a state image keep it when boxes are switched on; switching off
        // clears the state image of every item.
        if (on && now == 0) setStoredState(*it, indexToStateImageMask(1), TVIS_STATEIMAGEMASK);
        if (!on) setStoredState(*it, 0, TVIS_STATEIMAGEMASK);
    }
    quiet = wasQuiet;
    doItemsLayout();
}

void ItemViewWidget::setFullRowSelect(bool on)
{
    fullRowSelect_ = on;
    viewport()->update();
}

void ItemViewWidget::setGridLines(bool on)
{
    gridLines_ = on;
    viewport()->update();
}

unsigned ItemViewWidget::storedState(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kStateRole).toUInt() : 0;
}

void ItemViewWidget::setStoredState(QTreeWidgetItem* item, unsigned state, unsigned mask)
{
    if (!item) return;
    const unsigned old = storedState(item);
    // Only the bits in mask change: old 0b1100, state 0b0010 and mask 0b0110 give 0b1010.
    const unsigned now = (old & ~mask) | (state & mask);
    if (now != old) item->setData(0, kStateRole, now);
}

int ItemViewWidget::rowHeightHint() const
{
    const ImageList& st = checkBoxes_ && !states_.isValid() ? checkBoxImages_ : states_;
    int h = QFontMetrics(font()).height();
    if (images_.isValid()) h = std::max(h, images_.getIconSize().cy);
    if (st.isValid()) h = std::max(h, st.getIconSize().cy);
    return h + 2;
}

int ItemViewWidget::textWidth(const QFont& font, const QString& text)
{
    // Rounded up so the end of the text keeps its room: 40.2 becomes 41.
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

ItemViewWidget::Parts ItemViewWidget::partsOf(const QTreeWidgetItem* item, int column) const
{
    // visualRect() gives viewport coordinates, so the parts compare directly with mouse positions.
    return item ? partsIn(item, column, visualRect(indexFromItem(item, column))) : Parts{};
}

ItemViewWidget::Parts ItemViewWidget::partsIn(const QTreeWidgetItem* item, int column, const QRect& cell) const
{
    // Parts follow from left to right, images only in column 0. For a cell at x 0 with 16-pixel
    // state and item images, these start at 1 and 17 and the label at 35.
    Parts p;
    p.cell = cell;
    if (!item || p.cell.isEmpty()) return p;
    int x = p.cell.left() + 1;
    auto centred = [&](Size s) { return QRect(x, p.cell.top() + (p.cell.height() - s.cy) / 2, s.cx, s.cy); };
    if (column == 0) {
        const ImageList& st = checkBoxes_ && !states_.isValid() ? checkBoxImages_ : states_;
        if (st.isValid()) {
            p.stateIcon = centred(st.getIconSize());
            x += st.getIconSize().cx;
        }
        if (images_.isValid()) {
            p.icon = centred(images_.getIconSize());
            x += images_.getIconSize().cx + 2;
        }
    }
    // QRect::right() is the last column inside, so one is added to get the edge.
    int right = p.cell.right() + 1;
    // In a tree without full-row selection the label ends with its text, so the highlight covers
    // the text and not the rest of the cell.
    if (!isList() && !fullRowSelect_) {
        // Measured as paintCell draws it.
        QFont f = font();
        f.setBold(f.bold() || (storedState(item) & TVIS_BOLD));
        right = std::min(right, x + textWidth(f, item->text(column)) + 4);
    }
    p.label = QRect(x, p.cell.top(), std::max(0, right - x), p.cell.height());
    return p;
}

int ItemViewWidget::cellsWidth(int column) const
{
    // As partsIn() lays a cell out and paintCell() insets the text: the
    // label starts after the images and keeps 2 pixels each side.
    int widest = 0;
    for (QTreeWidgetItemIterator it(const_cast<ItemViewWidget*>(this)); *it; ++it) {
        const Parts parts = partsIn(*it, column, QRect(0, 0, 1 << 16, 20));
        QFont f = font();
        f.setBold(f.bold() || (storedState(*it) & TVIS_BOLD));
        // With the label at 35 and a text of 50 the column needs 89.
        widest = std::max(widest, parts.label.left() + textWidth(f, (*it)->text(column)) + 4);
    }
    return widest;
}

QPoint ItemViewWidget::toViewport(Point client) const
{
    // Client coordinates start inside the frame, with the header as part of the client area; the
    // viewport starts below the header. toClient() is the inverse.
    return viewport()->mapFrom(this, QPoint(client.x, client.y) + contentsRect().topLeft());
}

Point ItemViewWidget::toClient(QPoint vp) const
{
    const QPoint w = viewport()->mapTo(this, vp) - contentsRect().topLeft();
    return Point{w.x(), w.y()};
}

void ItemViewWidget::toClientCoordinates(QPainter* painter) const
{
    const Point origin = toClient(QPoint(0, 0));
    // With a header 20 high the viewport's origin is client y 20; after the shift, drawing at
    // client y 20 lands on viewport y 0.
    painter->translate(-origin.x, -origin.y);
}

QTreeWidgetItem* ItemViewWidget::rowAt(int y) const
{
    if (y < 0 || y >= viewport()->height() || columnCount() == 0) return nullptr;
    // Probes the middle of the column shown first, which may not be column 0 once columns have
    // been moved.
    const int first = header()->logicalIndex(0);
    const int x = columnViewportPosition(first) + std::max(0, columnWidth(first) / 2);
    // Scrolling sideways can make the middle negative, so x is held at 0 or above.
    return itemAt(QPoint(std::max(0, x), y));
}

void ItemViewWidget::paintEvent(QPaintEvent* e)
{
    controlAnswer_ = CDRF_DODEFAULT;
    ColorRef text = CLR_DEFAULT;
    ColorRef bk = CLR_DEFAULT;
    // Each stage opens and closes its own painter, because the base paintEvent() opens one on the
    // same viewport.
    auto stage = [&](unsigned s) {
        QPainter painter(viewport());
        toClientCoordinates(&painter);
        Dc dc(&painter);
        return customDraw(s, dc, viewport()->rect(), nullptr, 0, text, bk);
    };
    controlAnswer_ = stage(CDDS_PREPAINT);
    if (!(controlAnswer_ & CDRF_SKIPDEFAULT)) QTreeWidget::paintEvent(e);
    if (controlAnswer_ & CDRF_NOTIFYPOSTPAINT) stage(CDDS_POSTPAINT);
}

void ItemViewWidget::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QTreeWidgetItem* item = itemFromIndex(index);
    // Cleared for each row so colours and font do not carry over from the row before.
    row_ = Drawing{};
    auto stage = [&](unsigned s) {
        painter->save();
        toClientCoordinates(painter);
        Dc dc(painter);
        const LResult answer = customDraw(s, dc, option.rect, item, 0, row_.text, row_.bk);
        if (answer & CDRF_NEWFONT) {
            row_.newFont = true;
            // Copied now, since dc ends with this call while the cells are drawn later.
            row_.font = Dc::toQFont(dc.font());
        }
        painter->restore();
        return answer;
    };
    if (controlAnswer_ & CDRF_NOTIFYITEMDRAW) {
        row_.answer = stage(CDDS_ITEMPREPAINT);
        // Leaves out decorateRow() and the post-paint stage too.
        if (row_.answer & CDRF_SKIPDEFAULT) return;
    }
    QTreeWidget::drawRow(painter, option, index);
    decorateRow(painter, option.rect, item);
    if (row_.answer & CDRF_NOTIFYPOSTPAINT) stage(CDDS_ITEMPOSTPAINT);
}

void ItemViewWidget::paintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QTreeWidgetItem* item = itemFromIndex(index);
    if (!item) return;
    const int column = index.column();
    // Local copies of the row's colours, so a change meant for one cell does not reach the next.
    ColorRef text = row_.text;
    ColorRef bk = row_.bk;
    QFont font = row_.newFont ? row_.font : this->font();
    if (isList() && (row_.answer & CDRF_NOTIFYSUBITEMDRAW)) {
        painter->save();
        toClientCoordinates(painter);
        Dc dc(painter);
        const LResult answer = customDraw(CDDS_ITEMPREPAINT | CDDS_SUBITEM, dc, option.rect, item, column, text, bk);
        if (answer & CDRF_NEWFONT) font = Dc::toQFont(dc.font());
        painter->restore();
        if (answer & CDRF_SKIPDEFAULT) return;
    }
    const Parts parts = partsIn(item, column, option.rect);
    const unsigned state = storedState(item);
    // A drop target is shown as selected, and in highlight colours even without the focus.
    const bool selected = (option.state & QStyle::State_Selected) || (state & TVIS_DROPHILITED);
    painter->save();

    QRect fill;
    ColorRef fillColor = CLR_NONE;
    // Without full-row selection a list highlights only column 0. Where the highlight applies, it
    // wins over a custom background and text colour.
    if (selected && (!isList() || fullRowSelect_ || column == 0)) {
        fill = fullRowSelect_ ? option.rect : parts.label;
        fillColor = hasFocus() || (state & TVIS_DROPHILITED) ? sysColor(COLOR_HIGHLIGHT) : sysColor(COLOR_BTNFACE);
        text = hasFocus() || (state & TVIS_DROPHILITED) ? sysColor(COLOR_HIGHLIGHTTEXT) : sysColor(COLOR_WINDOWTEXT);
    } else if (bk != CLR_DEFAULT) {
        fill = isList() ? option.rect : parts.label;
        fillColor = bk;
    }
    if (fillColor != CLR_NONE) painter->fillRect(fill, toQColor(fillColor));

    if (column == 0) {
        const ImageList& st = checkBoxes_ && !states_.isValid() ? checkBoxImages_ : states_;
        if (const int s = stateImageIndexOf(state); s > 0 && !parts.stateIcon.isEmpty())
            painter->drawImage(parts.stateIcon.topLeft(), st.render(s, ILD_TRANSPARENT, CLR_NONE));
        // Trees have a separate picture for selected items. An index below 0 draws none; an unset
        // one reads as 0, the first image.
        const int image = item->data(0, selected && !isList() ? kSelectedImageRole : kImageRole).toInt();
        if (!parts.icon.isEmpty() && image >= 0)
            painter->drawImage(parts.icon.topLeft(), images_.render(image, ILD_TRANSPARENT | (state & TVIS_OVERLAYMASK), CLR_NONE));
    }

    if (text == CLR_DEFAULT) text = isEnabled() ? sysColor(COLOR_WINDOWTEXT) : sysColor(COLOR_GRAYTEXT);
    // The same bold rule as in partsIn(); if they differed, a label measured to fit could be
    // elided.
    font.setBold(font.bold() || (state & TVIS_BOLD));
    painter->setFont(font);
    painter->setPen(toQColor(text));
    const QRect textRect = parts.label.adjusted(2, 0, -2, 0);
    const Qt::Alignment align = isList() ? Qt::Alignment(headerItem()->textAlignment(column)) & Qt::AlignHorizontal_Mask
                                         : Qt::Alignment(Qt::AlignLeft);
    if (detail::auditPainting())
        detail::noteDrawnText(painter, item->text(column), textRect, textWidth(font, item->text(column)),
                              textRect.width());
    const QString shown = QFontMetrics(font).elidedText(item->text(column), Qt::ElideRight, textRect.width());
    painter->drawText(textRect, static_cast<int>((align ? align : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine), shown);

    if (gridLines_) {
        painter->setPen(toQColor(sysColor(COLOR_BTNFACE)));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    }
    painter->restore();
}

bool ItemViewWidget::toggleCheck(QTreeWidgetItem* item)
{
    const unsigned old = storedState(item);
    const int now = stateImageIndexOf(old);
    if (!checkBoxes_ || !item || now == 0) return false;
    setStoredState(item, indexToStateImageMask(now == 2 ? 1 : 2), TVIS_STATEIMAGEMASK);
    // Called after the new state is stored, with the old one to compare against.
    if (!quiet) checkToggled(item, old);
    return true;
}

void ItemViewWidget::mousePressEvent(QMouseEvent* e)
{
    if (checkBoxes_ && e->button() == Qt::LeftButton) {
        const QPoint pt = e->position().toPoint();
        QTreeWidgetItem* item = rowAt(pt.y());
        const Parts parts = partsOf(item, 0);
        // Only x is compared, so a press at any height in the row counts. The base class still
        // gets the press afterwards, for selection.
        if (item && pt.x() >= parts.stateIcon.left() && pt.x() <= parts.stateIcon.right()) toggleCheck(item);
    }
    QTreeWidget::mousePressEvent(e);
}

void ItemViewWidget::keyPressEvent(QKeyEvent* e)
{
    if (checkBoxes_ && e->key() == Qt::Key_Space && currentItem()) {
        // Space is used up here even when the item has no box to toggle.
        toggleCheck(currentItem());
        return;
    }
    QTreeWidget::keyPressEvent(e);
}

}  // namespace ui
