#pragma once
// The settings dialog (dialog 188) with its page CConfigDlg (template 184):
// the download folder and the capture folder. The caller fills the page's
// two folders, runs the dialog and reads them back after OK; nothing is
// written here. Rewind3's main frame and Rewind2's share it.

#include <QString>

#include "ui/Dialog.h"

class CConfigDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 184;
    static constexpr int kDownloadEdit = 1048;
    static constexpr int kDownloadBrowse = 1050;
    static constexpr int kCaptureEdit = 1052;
    static constexpr int kCaptureBrowse = 1053;

    CConfigDlg();

    QString m_downloadFolder;
    QString m_captureFolder;

    // The folder chosen in the browser with the leaf ("Download" or
    // "Capture") added: "X:/" + leaf for a root, else folder + "/" + leaf.
    static QString FolderWithLeaf(const QString& chosen, const QString& leaf);
    // Where the browser opens for the field: the folder above it when the
    // field ends with the leaf (so that choosing it again keeps the field),
    // else the field itself.
    static QString StartOfBrowse(const QString& field, const QString& leaf);

protected:
    bool onInitDialog() override;
    void doDataExchange(ui::DataExchange& dx) override;

private:
    void Browse(QString& folder, const QString& leaf);
};

class CSysConfig : public ui::Dialog {
public:
    static constexpr int kTemplateId = 188;

    explicit CSysConfig(ui::WindowHandle parent = ui::WindowHandle::None) : ui::Dialog(kTemplateId, parent) {}

    CConfigDlg m_page;

protected:
    bool onInitDialog() override;
    void onOK() override;
};
