#pragma once
// The About box (template 100): the program's icon and version.

#include "ui/Dialog.h"

namespace fwpush {

class CAboutDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 100;
    static constexpr int kVersionText = 1144;
    static constexpr int kPublicText = 1267;
    explicit CAboutDlg(ui::WindowHandle parent = ui::WindowHandle::None);

    // "V%d.%d.%d.%d" of a packed version, most significant byte first.
    static QString VersionText(std::uint32_t version);

protected:
    bool onInitDialog() override;
};

}  // namespace fwpush
