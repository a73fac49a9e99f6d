#pragma once
// The configuration import and export (template 237): the chosen parts of
// the configuration go into one archive file, or an archive is unpacked
// for the next start of the Client, with a progress bar while it runs.
// Both run to their end on the GUI thread. GUI thread only.

#include <QString>

#include "ui/Dialog.h"

namespace client {

class CConfigExport : public ui::Dialog {
public:
    static constexpr int kTemplateId = 237;
    static constexpr int kExportButton = 1060;
    static constexpr int kImportButton = 1070;
    static constexpr int kProgress = 1128;
    // Check boxes: devices and groups, schedules, alarm linkage, maps,
    // local configuration, users, logs, alarms, sounds.
    static constexpr int kDevices = 1129, kSchedules = 1130, kLinkage = 1131, kMaps = 1133, kLocal = 1135,
                         kUsers = 1136, kLogs = 1047, kAlarms = 1138, kSounds = 1042;
    static constexpr int kMaxFileName = 64;
    // Strings.
    static constexpr int kStrNameTooLong = 134;
    static constexpr int kStrExported = 266;
    static constexpr int kStrImported = 267;
    static constexpr int kStrChooseParts = 268;

    explicit CConfigExport(ui::WindowHandle parent) : Dialog(kTemplateId, parent) {}

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

protected:
    bool onInitDialog() override;

private:
    void OnExport();
    void OnImport();
    // False (with the message shown) when the file's name is too long.
    bool NameFits(const QString& path);
    void ShowProgress(bool show);
    void SetProgress(int percent);
};

}  // namespace client
