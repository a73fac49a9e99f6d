#pragma once
// What the tree and list view widgets share. Items are drawn by the layer:
// a state image (check boxes are state images 1, clear, and 2, ticked), an
// image and the label, in that order in the first column, with the colours
// the control's window answers to NM_CUSTOMDRAW. The same layout answers hit
// tests. Item data lives in Qt::UserRole of column 0, images and states in
// the roles below.
//
// Points of the control's client area start inside its frame, at the top
// of the header when it has one.

#include <QTreeWidget>
#include <functional>

#include "ui/MessageStructs.h"
#include "ui/controls/ImageList.h"

namespace ui {

class ItemViewWidget : public QTreeWidget {
public:
    static constexpr int kImageRole = Qt::UserRole + 1;          // int, -1: none
    static constexpr int kSelectedImageRole = Qt::UserRole + 2;  // int, tree items
    static constexpr int kStateRole = Qt::UserRole + 3;          // TVIS_/LVIS_ bits the layer keeps

    explicit ItemViewWidget(QWidget* parent = nullptr);

    // Sends a notification to the control's window; set when the control
    // gets its handle. The header's code is set by the caller.
    std::function<LResult(NotifyHeader&)> notify;
    // While set, changes made by the program raise no notifications.
    bool quiet = false;

    // which: 0 the item images (the small images of a list), 2 the state images.
    void setImageList(int which, const ImageList& list);
    ImageList imageList(int which) const;
    // Check boxes: items get state image 1 and a click on it or the space
    // bar toggles between 1 and 2. The state images are the layer's own
    // pictures unless the program set a state image list.
    void setCheckBoxes(bool on);
    bool checkBoxes() const { return checkBoxes_; }
    void setFullRowSelect(bool on);
    void setGridLines(bool on);

    // The TVIS_/LVIS_ bits kept per item: bold, cut, drop highlight, the
    // overlay and state image indexes.
    static unsigned storedState(const QTreeWidgetItem* item);
    void setStoredState(QTreeWidgetItem* item, unsigned state, unsigned mask);

    // Where the parts of an item's cell lie, in viewport coordinates.
    struct Parts {
        QRect cell;
        QRect stateIcon;  // empty without state images
        QRect icon;       // empty without item images
        QRect label;
    };
    Parts partsOf(const QTreeWidgetItem* item, int column) const;
    // The same for the item drawn in the cell rectangle.
    Parts partsIn(const QTreeWidgetItem* item, int column, const QRect& cell) const;
    // The pixels a text takes in the font, fractions rounded up: a label
    // of that width shows the text whole (no ellipsis).
    static int textWidth(const QFont& font, const QString& text);
    // The width a column needs to show every item's cell whole, the state
    // image and image of the first column included.
    int cellsWidth(int column) const;
    QPoint toViewport(Point client) const;
    Point toClient(QPoint viewport) const;
    // The item of the row at a viewport height, or null.
    QTreeWidgetItem* rowAt(int y) const;

protected:
    // Sends one NM_CUSTOMDRAW stage (item null for the control) and returns
    // the answer; the receiver may change the colours.
    virtual LResult customDraw(unsigned stage, Dc& dc, const QRect& viewportRect, QTreeWidgetItem* item, int column,
                               ColorRef& text, ColorRef& bk) const = 0;
    // The check box of the item was toggled by the operator.
    virtual void checkToggled(QTreeWidgetItem* item, unsigned oldState) = 0;
    // Lists fill whole cells with their colours and send sub-item stages;
    // trees highlight the label only.
    virtual bool isList() const = 0;
    // Draws over a finished row (a tree's insert mark).
    virtual void decorateRow(QPainter*, const QRect& /*row*/, const QTreeWidgetItem*) const {}

    void paintEvent(QPaintEvent* e) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The height of every row: the font's, or the images' when taller.
    virtual int rowHeightHint() const;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    // Toggles the item's check box when it has one.
    bool toggleCheck(QTreeWidgetItem* item);

    bool fullRowSelect_ = false;
    bool gridLines_ = false;

private:
    friend class ItemDelegate;
    struct Drawing {
        LResult answer = CDRF_DODEFAULT;
        ColorRef text = CLR_DEFAULT;
        ColorRef bk = CLR_DEFAULT;
        bool newFont = false;
        QFont font;
    };
    // Custom drawing uses client coordinates on the viewport's painter.
    void toClientCoordinates(QPainter* painter) const;
    void paintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    ImageList images_;
    ImageList states_;
    ImageList checkBoxImages_;  // the layer's pictures, made on first use
    bool checkBoxes_ = false;
    LResult controlAnswer_ = CDRF_DODEFAULT;  // answer to CDDS_PREPAINT during one paint
    mutable Drawing row_;                     // the row being drawn
};

}  // namespace ui
