#pragma once
// The About box (dialog 100): the suite's line of the translation library
// (public string 100077), the program's version and its icon. By default the
// version is the build's "V%d.%0d.%0d.%d" and the icon the home's Soft.ico,
// else the program's own; a program with its own version or icon hands them in.
// GUI thread.

#include <QIcon>
#include <QString>

#include "ui/Dialog.h"

class CAboutDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 100;
    static constexpr int kSuiteLine = 1267;
    static constexpr int kVersion = 1144;

    explicit CAboutDlg(ui::WindowHandle parent = ui::WindowHandle::None);
    CAboutDlg(ui::WindowHandle parent, QString versionText, QIcon icon);

    // The build's version in the About box's form.
    static QString VersionText();

protected:
    bool onInitDialog() override;

private:
    QString m_versionText;
    QIcon m_icon;
};
