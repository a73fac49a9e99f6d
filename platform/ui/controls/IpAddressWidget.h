#pragma once
// Four fields of 0..255 separated by dots; '.' moves to the next field, and
// so do three digits (a '.' right after them is taken as part of that move).
// For dialog templates: custom widget "ui::IpAddressWidget". Reports each
// edit by the operator through `changed` (EN_CHANGE).

#include <QLineEdit>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

namespace ui {

class IpAddressWidget : public QWidget {
public:
    explicit IpAddressWidget(QWidget* parent = nullptr);

    // Host order: field 0 is the most significant byte.
    void setAddress(std::uint32_t address);
    // Number of non-blank fields (blank fields read as 0).
    int address(std::uint32_t& out) const;
    bool isBlank() const;
    void clear();
    QLineEdit* field(int i) const { return fields_[static_cast<std::size_t>(i)]; }

    std::function<void()> changed;

protected:
    bool eventFilter(QObject* obj, QEvent* e) override;

private:
    std::array<QLineEdit*, 4> fields_{};
    bool setting_ = false;
    QObject* advancedTo_ = nullptr;  // the field three digits moved to, until the next key
};

}  // namespace ui
