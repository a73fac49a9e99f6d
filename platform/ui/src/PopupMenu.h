#pragma once
// One open level of a popup menu: a Qt popup window that lays out, draws
// and tracks the items of a Menu for trackPopupMenu().

#include <QEventLoop>
#include <QWidget>
#include <optional>
#include <vector>

#include "ui/Menu.h"

namespace ui {

struct PopupTracking;

class PopupMenu : public QWidget {
public:
    PopupMenu(Menu& menu, PopupTracking& tracking, int level);
    ~PopupMenu() override;

    // Sends WM_INITMENUPOPUP and WM_MEASUREITEM, sizes and shows the level at
    // the screen point with the TPM_* alignment.
    void open(QPoint at, unsigned flags, int indexInParent);
    Menu& menu() const { return menu_; }
    int highlight() const { return highlight_; }
    QRect itemRect(int index) const;
    // Closes the level and those below it.
    void closeLevel();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int itemAt(QPoint p) const;
    // Moves the highlight and its MF_HILITE state bit; -1 removes it.
    void setHighlight(int index);
    // Highlights the next selectable item in the direction (1 down, -1 up),
    // round the ends; nothing in a menu without one.
    void stepHighlight(int dir);
    void activate(int index, bool byKey);
    void openSubmenu(int index);
    void closeLevelsBelow();
    bool selectable(int index) const;
    QRect placeOnScreen(QRect r, int requestedY) const;
    // Mouse input of every level arrives at the innermost one: the level
    // under the global point, innermost first, or null.
    PopupMenu* levelAt(QPoint global) const;
    // Offers the input to the menu input filter; true when it ate it.
    bool filtered(QMouseEvent* e);
    bool filtered(QKeyEvent* e);
    void chooseByMnemonic(QChar typed);

    Menu& menu_;
    PopupTracking& tracking_;
    const int level_;
    std::vector<QRect> rects_;
    int highlight_ = -1;
    bool closingOnPurpose_ = false;
};

struct PopupTracking {
    WindowHandle owner = WindowHandle::None;
    unsigned flags = 0;
    unsigned chosen = 0;
    bool done = false;
    QEventLoop loop;
    std::vector<PopupMenu*> levels;  // outermost first
    Point lastPoint;                 // screen position of the last mouse input
    std::optional<Rect> exclude;     // screen area the outermost level keeps clear of when moved

    void finish(unsigned command);
};

}  // namespace ui
