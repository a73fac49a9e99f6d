#pragma once
// The device list of the upgrade page: a report list whose rows each carry
// a ListRowData (copies of the cell texts for sorting, the row's password
// and a connection flag); a header click sorts by that column (the address
// and version columns as dotted numbers, the others as text by the locale)
// and renumbers column 0; two columns are edited in place by a double
// click, the password column masked and into the row record only. A
// committed edit posts kCellEdited (row, column) to the list's parent.
//
// The list works on a list control of a dialog, whose window procedure it
// takes over (Attach). GUI thread only.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "ui/Messages.h"
#include "ui/WindowSubclass.h"
#include "ui/controls/ListCtrl.h"

namespace fwpush {

// The record of one row, the row's item data.
struct ListRowData {
    std::vector<QString> texts;  // one copy per column of the list's column count
    std::int32_t flags = 0;      // low 4 bits: the connection flag (1 = TLS or HTTPS)
    QString password;
};

// The header's sort mark and saved widths.
class CSortHeaderCtrl {
public:
    void Attach(const ui::ListCtrl& list) { m_list = list; }
    // Clears every sort mark and marks `column` up (ascending) or down.
    void SetSortImage(int column, bool ascending);
    int SortedColumn() const { return m_sortColumn; }
    bool Ascending() const { return m_ascending != 0; }
    // Applies saved widths: a 32-bit column count, then one 32-bit width
    // per column, little-endian. Changes nothing unless the count is the
    // header's and the value is exactly that long.
    bool LoadState(const QByteArray& state);

private:
    ui::ListCtrl m_list;
    int m_sortColumn = -1;
    int m_ascending = 1;
};

// The in-place editor: a hidden edit, shown over a cell of the list.
// Enter commits, Escape discards; losing the focus ends the edit with the
// last decision (commit unless Escape was pressed).
class CListCtrlEdit {
public:
    ~CListCtrlEdit();
    // Creates the hidden edit on `parent` (the list's parent window) on
    // first use and shows it over `cell` (parent client coordinates) with
    // `text`, masked or not, all selected and focused.
    void Begin(ui::WindowHandle parent, ui::WindowHandle list, int row, int column, const ui::Rect& cell,
               const QString& text, bool masked);
    void Hide() const;
    QString Text() const;
    int Row() const { return int(m_cell >> 16); }
    int Column() const { return int(m_cell & 0xFFFF); }
    ui::WindowHandle handle() const { return m_edit; }

private:
    ui::LResult WindowProc(ui::WindowHandle h, ui::MsgId message, ui::WParam w, ui::LParam l);
    void Finish(int commit);

    ui::WindowHandle m_list = ui::WindowHandle::None;
    ui::WindowHandle m_edit = ui::WindowHandle::None;
    std::uint32_t m_cell = 0;  // row << 16 | column
    int m_commit = 0;
    bool m_ending = false;  // an end was posted; later ones are dropped
    ui::WndProcPtr m_proc;
    ui::WndProcPtr m_previous;
};

class CSortListCtrl : public ui::ListCtrl {
public:
    static constexpr ui::MsgId kEditEnded = 2025;   // editor to list: wParam commit flag
    static constexpr ui::MsgId kCellEdited = 1129;  // list to parent: row, column
    static constexpr int kMaxEditChars = 1024;

    CSortListCtrl() = default;
    ~CSortListCtrl();
    CSortListCtrl(const CSortListCtrl&) = delete;
    CSortListCtrl& operator=(const CSortListCtrl&) = delete;

    // Takes over the list control `list`. False for a window that is not a
    // list view.
    bool Attach(ui::WindowHandle list);

    // Sets the number of columns the rows carry and applies the widths
    // [ListCtrls] "<control id>" of `profile` holds, when they fit.
    void SetColumnCount(int count, const std::filesystem::path& profile);
    int ColumnCount() const { return m_columnCount; }
    void SetUserEditColumn(int column) { m_userEditColumn = column; }
    void SetPasswordEditColumn(int column) { m_passwordEditColumn = column; }

    // Appends a row (one text per column; missing ones empty) with a record
    // of flags 0 and no password; its index, -1 on failure.
    int AddRow(const std::vector<QString>& texts);
    // Sets a cell and the record's copy; false when the list refuses.
    bool SetCellText(int row, int column, const QString& text);
    // The row's record (null for no row).
    ListRowData* Row(int row) const;
    // True when a row's `column` holds `text` (read from the rows' records,
    // without asking the control for each cell).
    bool HasRowWithText(int column, const QString& text) const;
    void DeleteAllRows();

    // A header click on `column`.
    void OnColumnClick(int column);
    // A double click at a client point: starts an edit on an editable cell.
    void OnDoubleClick(ui::Point client);
    CSortHeaderCtrl& Header() { return m_header; }
    CListCtrlEdit& Editor() { return m_editor; }

    // The two texts compared as four dotted numbers, each modulo 256:
    // <0, 0 or >0.
    static int CompareDottedQuad(const QString& a, const QString& b);

private:
    ui::LResult WindowProc(ui::WindowHandle h, ui::MsgId message, ui::WParam w, ui::LParam l);
    void EndEdit(bool commit);
    void Detach();

    CSortHeaderCtrl m_header;
    CListCtrlEdit m_editor;
    int m_columnCount = 0;
    int m_sortColumn = -1;
    int m_ascending = 1;
    int m_userEditColumn = -1;
    int m_passwordEditColumn = -1;
    std::vector<std::unique_ptr<ListRowData>> m_rows;
    ui::WindowSubclass m_subclass;
};

}  // namespace fwpush
