#pragma once
// The downloaded pane (dialog 175): the record files (".h264") of the
// download folder with their sizes in MB, one decimal. A completed
// download adds its file (1226: wParam the size in bytes, lParam the local
// path as const std::string*); a double click plays a file; the menu (176)
// deletes the selected files or, after an OK, all. A file that cannot be
// deleted keeps its row; one refused because it is in use (EACCES, EPERM,
// EBUSY) is named (string 34, one row) or reported (35). The size column
// sorts as a decimal. Until SetHost the pane ignores 1226, double clicks
// and count reports. GUI thread only.

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "rewind2/windows/DownloadPaneMenu.h"
#include "toolkit/CSortListCtrl.h"
#include "ui/Dialog.h"

namespace rewind2 {

class CDownLoadedDlg : public ui::Dialog {
public:
    // What the pane uses of the view: a double-clicked file plays.
    class Host {
    public:
        virtual ~Host() = default;
        virtual void PlayLocalFile(const QString& path) = 0;
    };

    static constexpr int kTemplateId = 175;
    static constexpr int kList = 1024;
    static constexpr unsigned WM_FILE_DOWNLOADED = 1226;

    CDownLoadedDlg();

    bool Create(ui::WindowHandle parent);
    void SetHost(Host* host) { m_host = host; }
    // Called with the number of rows whenever the list changes (the
    // frame's downloaded caption).
    void SetCountHandler(std::function<void(int)> handler) { m_countHandler = std::move(handler); }

    // Lists the folder (the frame's download folder) anew.
    void SetFolder(const std::string& folder);
    const std::string& Folder() const { return m_folder; }
    void Refresh();
    // Appends the file's row: the row count, or -1 when its name is listed.
    int AddFile(const std::string& path, std::uint64_t size);
    void DeleteSelectedFiles();
    // After an OK to string 36: every file that can be deleted.
    void DeleteAllFiles();
    void PlayRow(int row);
    void Retranslate();

    int RowCount() const { return m_list.getItemCount(); }
    QString Text(int row, int column) const { return m_list.getItemText(row, column); }
    CSortListCtrl& List() { return m_list; }

    // The size text of a file: "%.1f MB" of the size in MiB.
    static QString SizeText(std::uint64_t bytes);

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

protected:
    bool onInitDialog() override;

private:
    void ReportCount();
    void SetColumnTexts();
    // Deletes the row's file: true when it is gone (also when it was
    // missing); otherwise the errno.
    bool DeleteRowFile(int row, int& error) const;
    void ReportInUse(int error, int selected, const std::string& path);

    CSortListCtrl m_list;
    DownloadPaneMenu m_menu;
    Host* m_host = nullptr;
    std::function<void(int)> m_countHandler;
    std::string m_folder;
};

}  // namespace rewind2
