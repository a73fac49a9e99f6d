#pragma once
// The About box (dialog 100): the program's version "V%d.%d.%d.%d" and the
// suite's shared text 100077.

#include "ui/Dialog.h"

namespace playback {

class CAboutDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 100;
    static constexpr int kTextId = 1033;

    explicit CAboutDlg(ui::WindowHandle parent = ui::WindowHandle::None) : ui::Dialog(kTemplateId, parent) {}

protected:
    bool onInitDialog() override;
};

}  // namespace playback
