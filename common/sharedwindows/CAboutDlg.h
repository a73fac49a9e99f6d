#pragma once
// The About box (dialog 100): the suite's line of the translation library
// (public string 100077), the program's version "V%d.%0d.%0d.%d" and the
// home's Soft.ico as its icon, else the program's own.
// GUI thread.

#include <QString>

#include "ui/Dialog.h"

class CAboutDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 100;
    static constexpr int kSuiteLine = 1267;
    static constexpr int kVersion = 1144;

    explicit CAboutDlg(ui::WindowHandle parent = ui::WindowHandle::None) : Dialog(kTemplateId, parent) {}

    // The build's version in the About box's form.
    static QString VersionText();

protected:
    bool onInitDialog() override;
};
