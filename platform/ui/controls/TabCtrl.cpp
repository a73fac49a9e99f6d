/*
 * Edits a QTabBar with its signals blocked, so currentChanged does not fire for the program's own
 * changes. Deleting or selecting a tab also records the current index in the bar's "lastTab"
 * property.
 */
#include "ui/controls/TabCtrl.h"

#include <QTabBar>

namespace ui {

int TabCtrl::insertItem(int index, const QString& text) const
{
    auto* t = as<QTabBar>();
    if (!t) return -1;
    const QSignalBlocker block(t);
    return t->insertTab(index, text);
}

bool TabCtrl::deleteItem(int index) const
{
    auto* t = as<QTabBar>();
    if (!t || index < 0 || index >= t->count()) return false;
    const QSignalBlocker block(t);
    t->removeTab(index);
    // Read after the removal because indexes shift: with tab 2 current, deleting tab 0 makes the
    // current index 1.
    t->setProperty("lastTab", t->currentIndex());
    return true;
}

int TabCtrl::getItemCount() const
{
    auto* t = as<QTabBar>();
    return t ? t->count() : 0;
}

int TabCtrl::getCurSel() const
{
    auto* t = as<QTabBar>();
    return t ? t->currentIndex() : -1;
}

int TabCtrl::setCurSel(int index) const
{
    auto* t = as<QTabBar>();
    if (!t || index < 0 || index >= t->count()) return -1;
    const int previous = t->currentIndex();
    const QSignalBlocker block(t);
    t->setCurrentIndex(index);
    t->setProperty("lastTab", index);
    return previous;
}

QString TabCtrl::getItemText(int index) const
{
    auto* t = as<QTabBar>();
    return t ? t->tabText(index) : QString();
}

}  // namespace ui
