#pragma once
// IP address control wrapper; addresses in host order (first field most
// significant).

#include <cstdint>

#include "ui/controls/ControlRef.h"
#include "ui/controls/IpAddressWidget.h"

namespace ui {

class IpAddressCtrl : public ControlRef {
public:
    using ControlRef::ControlRef;
    void setAddress(std::uint32_t address) const
    {
        if (auto* w = as<IpAddressWidget>()) w->setAddress(address);
    }
    // Number of non-blank fields.
    int getAddress(std::uint32_t& address) const
    {
        auto* w = as<IpAddressWidget>();
        address = 0;
        return w ? w->address(address) : 0;
    }
    bool isBlank() const
    {
        auto* w = as<IpAddressWidget>();
        return !w || w->isBlank();
    }
    void clearAddress() const
    {
        if (auto* w = as<IpAddressWidget>()) w->clear();
    }
};

}  // namespace ui
