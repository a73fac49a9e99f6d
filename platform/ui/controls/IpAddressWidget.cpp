/*
 * Joins four line edits into one address field and converts between their texts and a 32-bit
 * number. Text changes reach changed() except while setting_ is raised, as setAddress() and
 * clear() do for their own writes. A third typed digit moves the focus and notes the target in
 * advancedTo_, which eventFilter() uses up at the next key press.
 */
#include "ui/controls/IpAddressWidget.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <utility>

namespace ui {

IpAddressWidget::IpAddressWidget(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (i > 0) layout->addWidget(new QLabel(QStringLiteral("."), this));
        auto* f = new QLineEdit(this);
        f->setAlignment(Qt::AlignCenter);
        f->setMaxLength(3);
        f->setValidator(new QIntValidator(0, 255, f));
        f->installEventFilter(this);
        // textEdited comes from the user's edits and not from setText(), so setAddress() does not
        // move the focus.
        connect(f, &QLineEdit::textEdited, this, [this, i](const QString& t) {
            if (t.size() == 3 && i + 1 < fields_.size()) {
                fields_[i + 1]->setFocus();
                fields_[i + 1]->selectAll();
                advancedTo_ = fields_[i + 1];
            }
        });
        connect(f, &QLineEdit::textChanged, this, [this] {
            if (!setting_ && changed) changed();
        });
        layout->addWidget(f);
        fields_[i] = f;
    }
}

bool IpAddressWidget::eventFilter(QObject* obj, QEvent* e)
{
    if (e->type() != QEvent::KeyPress) return false;
    auto* ke = static_cast<QKeyEvent*>(e);
    // A '.' typed right after three digits moved on is the one the operator
    // meant for that move.
    const bool justAdvanced = std::exchange(advancedTo_, nullptr) == obj;
    // Any key press has cleared advancedTo_ by now, so a '.' counts as part of the move only
    // directly after it.
    if (ke->key() != Qt::Key_Period) return false;
    if (justAdvanced) return true;
    for (std::size_t i = 0; i + 1 < fields_.size(); ++i) {
        // In an empty field, or in the last one, the '.' is swallowed without a move.
        if (fields_[i] == obj && !fields_[i]->text().isEmpty()) {
            fields_[i + 1]->setFocus();
            fields_[i + 1]->selectAll();
        }
    }
    return true;
}

void IpAddressWidget::setAddress(std::uint32_t address)
{
    setting_ = true;
    // Field 1 uses shift 16, so 0x01020304 puts 2 there.
    for (std::size_t i = 0; i < fields_.size(); ++i)
        fields_[i]->setText(QString::number((address >> (8 * (3 - i))) & 0xFF));
    setting_ = false;
}

int IpAddressWidget::address(std::uint32_t& out) const
{
    out = 0;
    int filled = 0;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const QString t = fields_[i]->text();
        if (!t.isEmpty()) ++filled;
        // A text above 255 counts as 255, an empty one as 0.
        out |= static_cast<std::uint32_t>(std::min(255, t.toInt())) << (8 * (3 - i));
    }
    return filled;
}

bool IpAddressWidget::isBlank() const
{
    for (QLineEdit* f : fields_)
        if (!f->text().isEmpty()) return false;
    return true;
}

void IpAddressWidget::clear()
{
    setting_ = true;
    for (QLineEdit* f : fields_) f->clear();
    setting_ = false;
}

}  // namespace ui
