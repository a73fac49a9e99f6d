#pragma once
// Combo box wrapper: strings with item data by index.

#include <QComboBox>
#include <cstdint>

#include "ui/controls/ControlRef.h"

namespace ui {

class ComboBox : public ControlRef {
public:
    using ControlRef::ControlRef;
    // Index of the new string, -1 on failure.
    int addString(const QString& s) const;
    int insertString(int index, const QString& s) const;
    int deleteString(int index) const;  // remaining count, -1 on failure
    void resetContent() const;
    int getCount() const;
    int getCurSel() const;           // -1: none
    int setCurSel(int index) const;  // -1 clears the selection and is returned
    QString getLBText(int index) const;
    bool setItemData(int index, std::uintptr_t data) const;
    std::uintptr_t getItemData(int index) const;
    // Index of the string equal to s (case-insensitive) from start + 1, or -1.
    int findStringExact(int start, const QString& s) const;
};

}  // namespace ui
