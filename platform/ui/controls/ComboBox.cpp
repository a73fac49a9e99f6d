/*
 * Works on a QComboBox through its item indexes, looking the widget up again on each call. Calls
 * that change the list, the selection or the range of items do so with the combo's signals
 * blocked, and report a missing combo as -1 or false where they return a value.
 */
#include "ui/controls/ComboBox.h"

namespace ui {

int ComboBox::addString(const QString& s) const
{
    auto* c = as<QComboBox>();
    if (!c) return -1;
    const QSignalBlocker block(c);
    c->addItem(s);
    return c->count() - 1;
}

int ComboBox::insertString(int index, const QString& s) const
{
    auto* c = as<QComboBox>();
    if (!c) return -1;
    const QSignalBlocker block(c);
    // An index below 0 or past the end appends: with 3 items, -1 and 7 both give 3.
    const int at = index < 0 || index > c->count() ? c->count() : index;
    c->insertItem(at, s);
    return at;
}

int ComboBox::deleteString(int index) const
{
    auto* c = as<QComboBox>();
    if (!c || index < 0 || index >= c->count()) return -1;
    const QSignalBlocker block(c);
    c->removeItem(index);
    return c->count();
}

void ComboBox::resetContent() const
{
    if (auto* c = as<QComboBox>()) {
        const QSignalBlocker block(c);
        c->clear();
    }
}

int ComboBox::getCount() const
{
    auto* c = as<QComboBox>();
    return c ? c->count() : 0;
}

int ComboBox::getCurSel() const
{
    auto* c = as<QComboBox>();
    return c ? c->currentIndex() : -1;
}

int ComboBox::setCurSel(int index) const
{
    auto* c = as<QComboBox>();
    if (!c) return -1;
    const QSignalBlocker block(c);
    if (index < 0 || index >= c->count()) {
        c->setCurrentIndex(-1);
        return -1;
    }
    c->setCurrentIndex(index);
    return index;
}

QString ComboBox::getLBText(int index) const
{
    auto* c = as<QComboBox>();
    return c ? c->itemText(index) : QString();
}

bool ComboBox::setItemData(int index, std::uintptr_t data) const
{
    auto* c = as<QComboBox>();
    if (!c || index < 0 || index >= c->count()) return false;
    // qulonglong holds a pointer-sized value whole; getItemData must read the same role.
    c->setItemData(index, QVariant::fromValue<qulonglong>(data), Qt::UserRole);
    return true;
}

std::uintptr_t ComboBox::getItemData(int index) const
{
    auto* c = as<QComboBox>();
    // An item without data and a bad index also give 0, so a stored 0 can't be told from them.
    return c ? static_cast<std::uintptr_t>(c->itemData(index, Qt::UserRole).toULongLong()) : 0;
}

int ComboBox::findStringExact(int start, const QString& s) const
{
    auto* c = as<QComboBox>();
    if (!c) return -1;
    const int n = c->count();
    for (int k = 1; k <= n; ++k) {
        // Begins after start and wraps, so start itself is tried last. With 3 items, start 1 tries
        // 2, 0, 1, and start -1 tries 0, 1, 2. An empty list never reaches the modulo.
        const int i = (start + k + n) % n;
        if (c->itemText(i).compare(s, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

}  // namespace ui
