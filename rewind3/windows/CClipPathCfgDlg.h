#pragma once
// The clip folder dialog (dialog 213), asked before a clip export: the
// folder comes from [ClipDownload] "Path" of the settings file (repaired to
// the default when empty) and a folder chosen with the browse button is
// written back at once, before the dialog is confirmed.

#include <QString>

#include "playback/RewindSettings.h"
#include "ui/Dialog.h"

class CClipPathCfgDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 213;
    static constexpr int kLabel = 1078;
    static constexpr int kFolderEdit = 1079;
    static constexpr int kBrowse = 1080;

    explicit CClipPathCfgDlg(playback::RewindSettings& settings, ui::WindowHandle parent = ui::WindowHandle::None);

    QString m_clipFolder;

protected:
    bool onInitDialog() override;
    void doDataExchange(ui::DataExchange& dx) override;

private:
    playback::RewindSettings& m_settings;
};
