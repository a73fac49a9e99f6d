#pragma once
// The file list pane (dialog 134): the record files that the last search
// found, one row each (path, channel, record type, start, end, size), with
// check boxes and whole-row selection; a header click sorts the rows, the
// size as a decimal, the others as text. A double click opens the row's file
// through the view: a local file plays, a record server file downloads. A
// row dragged onto a player carries its path (the record-path drag of this
// program); the checked rows are what an export copies.
// The view empties it when a search starts and appends the entries as
// they arrive. GUI thread only.

#include <vector>

#include "recordserver/RecordServerProtocol.h"
#include "rewind2/windows/FileCopyThread.h"
#include "toolkit/CSortListCtrl.h"
#include "ui/Dialog.h"

namespace rewind2 {

class CFileListDlg : public ui::Dialog {
public:
    // What the list uses of the view: where a double-clicked row goes.
    class Host {
    public:
        virtual ~Host() = default;
        // A row of a search: a local file plays, a server file downloads.
        virtual void OpenEntry(const recordserver::RECORDFILEINFO& entry) = 0;
        // A row without entry: its path plays.
        virtual void PlayLocalFile(const QString& path) = 0;
    };

    static constexpr int kTemplateId = 134;
    static constexpr int kList = 1000;

    explicit CFileListDlg(Host& host);

    bool Create(ui::WindowHandle parent);

    void Clear();
    void Append(const std::vector<recordserver::RECORDFILEINFO>& entries);
    // Opens the row's entry (the double click).
    void OpenRow(int row);
    // Drags the row's path (LVN_BEGINDRAG).
    void DragRow(int row);
    // The checked rows' paths in row order, destinations empty.
    ExportList CollectChecked() const;
    // Column texts again in the current language.
    void Retranslate();

    int RowCount() const { return m_list.getItemCount(); }
    QString Text(int row, int column) const { return m_list.getItemText(row, column); }
    // The row's entry; null for a row without one.
    const recordserver::RECORDFILEINFO* Entry(int row) const;
    CSortListCtrl& List() { return m_list; }

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

protected:
    bool onInitDialog() override;

private:
    Host& m_host;
    // A row's sort record: the data word is the entry's origin.
    struct FileRow : CSortListCtrl::CSortItem {
        recordserver::RECORDFILEINFO entry;
    };

    CSortListCtrl m_list;
};

}  // namespace rewind2
