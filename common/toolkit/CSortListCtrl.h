#pragma once
// A report list whose rows sort by a column when its header is clicked,
// with the sort arrow in the header. Each column sorts by its kind: text
// by the locale or by code units, leading integers, leading decimals to a
// tenth, dotted numbers (addresses, versions), or not at all (a row-number
// column, renumbered 1, 2, 3 ... after each sort). Rows that compare equal
// keep their order.
//
// Each row may own a sort record (CSortItem, the row's item data; owners
// may derive their own records from it): copies of the row's texts, a data
// word and a hidden text for the owner. A row without a record compares
// equal to every row. The list frees a record with its row.
//
// Optional in-place editing: a double click on the user edit column edits
// the cell, on the password edit column the record's hidden text, masked.
// A committed edit posts kCellEdited (row, column) to the list's parent.
//
// The list works on a list control of a dialog, whose window procedure it
// takes over (Attach), or on a list window of its own (Create). It must
// outlive the control or be destroyed first (it then gives the procedure
// back). GUI thread only.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/WindowSubclass.h"
#include "ui/controls/ListCtrl.h"
#include "ui/controls/ListCtrlWnd.h"

// The header's sort mark and saved column widths.
class CSortHeaderCtrl {
public:
    void Attach(const ui::ListCtrl& list) { m_list = list; }

    // Remembers the sorted column and direction, clears every column's
    // sort mark and marks that column: up when ascending, down otherwise.
    void SetSortImage(int column, bool ascending);
    int SortedColumn() const { return m_sortColumn; }
    bool Ascending() const { return m_ascending != 0; }

    // The header state: the number of columns, then each column's width,
    // each a 32-bit little-endian number.
    QByteArray SaveState() const;
    // Sets the column widths from a saved state. False, changing nothing,
    // when its count is not the header's, it is shorter or longer than the
    // count says, or a width lies outside 0 to 4096 pixels.
    bool LoadState(const QByteArray& state);

    static constexpr int kMaxWidth = 4096;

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
    enum class SortKind {
        Text,       // by the locale
        CodeUnits,  // code unit by code unit, case sensitive
        Integer,    // the leading integer, 0 when there is none
        Decimal,    // the leading decimal number to a tenth: closer values are equal
        Dotted,     // up to four dot-separated numbers, missing ones 0
        RowNumber,  // not sorted by; holds the row's position after a sort
    };

    // How the direction of a sort is chosen. ByColumn: a click on another
    // column sorts ascending, a second click on the sorted column the other
    // way. Alternating: every sort of any list of this mode goes the other
    // way than the sort before it (one direction for the process,
    // ascending first).
    enum class Direction { ByColumn,
                           Alternating };

    struct CSortItem {
        virtual ~CSortItem() = default;
        std::vector<QString> texts;  // the row's texts as set through the list and sorted by
        std::uint32_t data = 0;      // the owner's word
        QString password;            // what the password edit column edits; never shown
    };

    static constexpr ui::MsgId kEditEnded = 2025;   // editor to list: wParam commit flag
    static constexpr ui::MsgId kCellEdited = 1129;  // list to parent: row, column
    static constexpr int kMaxEditChars = 1024;

    CSortListCtrl() = default;
    ~CSortListCtrl();
    CSortListCtrl(const CSortListCtrl&) = delete;
    CSortListCtrl& operator=(const CSortListCtrl&) = delete;

    // Takes over the list control `list` (a report list view) and its
    // header. False for a window that is not a list view.
    bool Attach(ui::WindowHandle list);
    // Creates a list window of its own as a child of `parent` (LVS_* styles
    // in the low word) and takes it over.
    bool Create(std::uint32_t style, const ui::Rect& rect, ui::WindowHandle parent, int id);

    // A column's sort kind; columns without one sort as Text.
    void SetColumnKind(int column, SortKind kind);
    // Inserts a left-aligned column that sorts by `kind`; its index, -1 on failure.
    int InsertSortColumn(int column, const QString& heading, int width, SortKind kind);
    void SetDirection(Direction direction) { m_direction = direction; }
    // The direction of the next sort of any Alternating list.
    static bool NextAlternatingAscending() { return s_alternatingAscending; }

    // Takes the column count (the texts each row added by AddRow carries)
    // from the inserted columns and loads the widths that [ListCtrls]
    // "<control id>" of `profile` holds; a missing, malformed or unfitting
    // state leaves the widths as they are.
    void RestoreWidths(const std::filesystem::path& profile);
    int ColumnCount() const { return m_columnCount; }

    // Appends a row with one text per column (missing texts are empty) and
    // a record with copies of them: `record`, or a plain one. The row's
    // index, -1 on failure. The list is not redrawn while the row goes in.
    int AddRow(const std::vector<QString>& texts, std::unique_ptr<CSortItem> record = nullptr);
    // Inserts a row showing `text` and image 0 with its record; the row's
    // index, -1 on failure.
    int InsertItem(int index, const QString& text, std::unique_ptr<CSortItem> item = nullptr);
    // Sets a cell and the record's copy; false when the list refuses.
    bool SetCellText(int row, int column, const QString& text);
    // The row's record; null for no row or a row without one.
    CSortItem* Row(int row) const;
    // True when a row's record holds `text` in `column` (read from the
    // records, without asking the control for each cell).
    bool HasRowWithText(int column, const QString& text) const;
    // Empties the list with every record.
    void DeleteAllRows();

    // Sorts by the column as a click on its header does.
    void SortByColumn(int column);

    void SetUserEditColumn(int column) { m_userEditColumn = column; }
    void SetPasswordEditColumn(int column) { m_passwordEditColumn = column; }
    // A double click at a client point: starts an edit on an editable cell.
    void OnDoubleClick(ui::Point client);

    CSortHeaderCtrl& Header() { return m_header; }
    CListCtrlEdit& Editor() { return m_editor; }

    // Two texts compared under a kind: <0, 0 or >0 for ascending order.
    static int Compare(const QString& a, const QString& b, SortKind kind);

private:
    ui::LResult WindowProc(ui::WindowHandle h, ui::MsgId message, ui::WParam w, ui::LParam l);
    void EndEdit(bool commit);
    SortKind KindOf(int column) const;
    // Makes the record the row's item data, kept until the row goes.
    int Keep(int row, std::unique_ptr<CSortItem> record);

    static bool s_alternatingAscending;

    CSortHeaderCtrl m_header;
    CListCtrlEdit m_editor;
    std::map<int, SortKind> m_kinds;
    Direction m_direction = Direction::ByColumn;
    int m_columnCount = 0;
    int m_sortColumn = -1;
    bool m_ascending = true;
    int m_userEditColumn = -1;
    int m_passwordEditColumn = -1;
    // The rows' records by their address, which is the row's item data.
    std::unordered_map<std::uintptr_t, std::unique_ptr<CSortItem>> m_rows;
    std::unique_ptr<ui::ListCtrlWnd> m_window;  // the window Create made
    ui::WindowSubclass m_subclass;
};
