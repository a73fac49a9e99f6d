/*
 * Copies values between a dialog's controls, found by id, and the caller's variables, in the
 * direction save_ fixes. Each helper tests failed_, directly or through the overload it calls, so
 * after fail() the rest of the pass changes neither controls nor variables. Values stored before
 * the failure stay stored. The number helpers work on the item's text; the others skip an id that
 * has no suitable control.
 */
#include "ui/DataExchange.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <algorithm>
#include <limits>

#include "ui/Codes.h"
#include "ui/Dialog.h"
#include "ui/MessageBox.h"
#include "ui/controls/IpAddressWidget.h"
#include "ui/src/ControlAdapter.h"

namespace ui {
namespace {

// %1 and %2 are filled by QString::arg(), so replacement texts need the same markers: both bounds
// in outOfRange, the limit in tooLong.
struct Prompts {
    QString notInteger = QStringLiteral("请输入一个整数。");
    QString outOfRange = QStringLiteral("请输入 %1 到 %2 之间的整数。");
    QString tooLong = QStringLiteral("此处最多输入 %1 个字符。");
};

Prompts& prompts()
{
    static Prompts p;  // GUI thread only
    return p;
}

// A whole number with optional blanks around it and an optional sign.
bool parseInteger(const QString& text, long long& out)
{
    bool ok = false;
    // Empty, non-numeric or overflowing text clears ok. The wide type lets a number such as
    // 3000000000 parse here, so the callers must test the range of their own type.
    out = text.trimmed().toLongLong(&ok, 10);
    return ok;
}

}  // namespace

void DataExchange::setPrompts(const QString& notInteger, const QString& outOfRange, const QString& tooLong)
{
    prompts() = Prompts{notInteger, outOfRange, tooLong};
}

void DataExchange::fail(int id, const QString& prompt)
{
    failed_ = true;
    messageBox(dialog_.handle(), prompt, MB_OK | MB_ICONWARNING);
    // Focus moves after the box has closed, since the box takes it while open; only a line edit
    // also gets its text selected.
    if (QWidget* w = dialog_.control(id)) {
        w->setFocus(Qt::OtherFocusReason);
        if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
    }
}

void DataExchange::text(int id, QString& value, int maxChars)
{
    if (failed_) return;
    QWidget* w = dialog_.control(id);
    if (!w) return;
    auto* edit = qobject_cast<QLineEdit*>(w);
    if (save_) {
        const QString t = controlText(w);
        // Line edits are left out because loading gave them the limit through setMaxLength();
        // other controls are checked here, and a refused text leaves value as it was.
        if (maxChars > 0 && t.size() > maxChars && !edit) {
            fail(id, prompts().tooLong.arg(maxChars));
            return;
        }
        value = t;
    } else {
        if (edit && maxChars > 0) edit->setMaxLength(maxChars);
        dialog_.setDlgItemText(id, value);
    }
}

void DataExchange::integer(int id, int& value)
{
    integer(id, value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

void DataExchange::integer(int id, unsigned& value)
{
    if (failed_) return;
    if (!save_) {
        dialog_.setDlgItemText(id, QString::number(value));
        return;
    }
    long long v = 0;
    // Compared as long long before the cast: 4294967295 is stored, while 4294967296 and -1 are
    // refused instead of wrapping round.
    if (!parseInteger(dialog_.getDlgItemText(id), v) || v < 0 || v > std::numeric_limits<unsigned>::max()) {
        fail(id, prompts().notInteger);
        return;
    }
    value = static_cast<unsigned>(v);
}

void DataExchange::integer(int id, int& value, int min, int max)
{
    if (failed_) return;
    if (!save_) {
        dialog_.setDlgItemText(id, QString::number(value));
        return;
    }
    long long v = 0;
    // With the full int range, as the overload without bounds passes, 3000000000 gets the plain
    // integer prompt. With bounds 1 to 100, a 300 passes this test and gets the range prompt
    // below.
    const bool full = min == std::numeric_limits<int>::min() && max == std::numeric_limits<int>::max();
    if (!parseInteger(dialog_.getDlgItemText(id), v) || (full && (v < min || v > max))) {
        fail(id, prompts().notInteger);
        return;
    }
    if (v < min || v > max) {
        fail(id, prompts().outOfRange.arg(min).arg(max));
        return;
    }
    value = static_cast<int>(v);
}

void DataExchange::check(int id, int& value)
{
    if (failed_) return;
    auto* box = dialog_.control<QAbstractButton>(id);
    if (!box) return;
    // Only a QCheckBox has the third state; for other buttons, loading 2 simply checks them and
    // saving gives 0 or 1.
    auto* tri = qobject_cast<QCheckBox*>(box);
    if (save_) {
        value = tri ? (tri->checkState() == Qt::Checked ? 1 : tri->checkState() == Qt::PartiallyChecked ? 2
                                                                                                        : 0)
                    : (box->isChecked() ? 1 : 0);
    } else if (tri) {
        tri->setCheckState(value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked
                                                                 : Qt::Unchecked);
    } else {
        box->setChecked(value != 0);
    }
}

void DataExchange::check(int id, bool& value)
{
    int v = value ? 1 : 0;
    check(id, v);
    // Loading must not write to value. An indeterminate box (2) saves as true, and a missing
    // control leaves v, and so value, unchanged.
    if (save_ && !failed_) value = v != 0;
}

void DataExchange::radio(int firstId, int& index)
{
    if (failed_) return;
    auto* first = dialog_.control<QAbstractButton>(firstId);
    if (!first) return;
    std::vector<QAbstractButton*> buttons;
    // The index is the position by ctrlId, not the group's own order: ids 1005, 1003 and 1004 give
    // 1003 index 0. A button without a group counts as a group of one.
    if (QButtonGroup* group = first->group()) {
        for (QAbstractButton* b : group->buttons()) buttons.push_back(b);
        std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
            return a->property("ctrlId").toInt() < b->property("ctrlId").toInt();
        });
    } else {
        buttons.push_back(first);
    }
    if (save_) {
        index = -1;
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i]->isChecked()) index = static_cast<int>(i);
        return;
    }
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const bool on = static_cast<int>(i) == index;
        if (on || buttons[i]->isChecked()) {
            const bool exclusive = buttons[i]->group() && buttons[i]->group()->exclusive();
            // Qt does not let the checked button of an exclusive group be unchecked, so
            // exclusivity is lifted for that step. Without this, loading -1 could not clear the
            // group.
            if (!on && exclusive) buttons[i]->group()->setExclusive(false);
            buttons[i]->setChecked(on);
            if (!on && exclusive) buttons[i]->group()->setExclusive(true);
        }
    }
}

void DataExchange::comboIndex(int id, int& index)
{
    if (failed_) return;
    auto* combo = dialog_.control<QComboBox>(id);
    if (!combo) return;
    if (save_) index = combo->currentIndex();
    else combo->setCurrentIndex(index);
}

// Loading prefers a list entry that matches the text exactly, case included. Without one, an
// editable combo takes the text as typed and a fixed list keeps its selection.
void DataExchange::comboText(int id, QString& value)
{
    if (failed_) return;
    auto* combo = dialog_.control<QComboBox>(id);
    if (!combo) return;
    if (save_) {
        value = combo->currentText();
    } else if (const int i = combo->findText(value); i >= 0) {
        combo->setCurrentIndex(i);
    } else if (combo->isEditable()) {
        combo->setEditText(value);
    }
}

void DataExchange::ipAddress(int id, std::uint32_t& value)
{
    if (failed_) return;
    auto* ip = dialog_.control<IpAddressWidget>(id);
    if (!ip) return;
    if (save_) ip->address(value);
    else ip->setAddress(value);
}

void DataExchange::slider(int id, int& value)
{
    if (failed_) return;
    auto* s = dialog_.control<QSlider>(id);
    if (!s) return;
    // QSlider limits a loaded value to its range, so the range must be set before the pass.
    if (save_) value = s->value();
    else s->setValue(value);
}

}  // namespace ui
