#pragma once
// The report list of the search dialog. Each row keeps its own copies of
// its column texts and a device record; a click on a column header sorts
// the rows by that column (stable): as dotted numbers for the version and
// IP columns, as decimal numbers for the port columns, as text by the
// locale otherwise; column 0 (the row number) is not sorted by and is
// renumbered after each sort. The header shows the sort mark and takes the
// column widths saved in the host program's profile.
//
// The list works on a list control of a dialog, whose window procedure it
// takes over (Attach) for the reflected column clicks and its destruction.
// It must outlive the control or be destroyed first (it then gives the
// procedure back). GUI thread only.

#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "CSortHeaderCtrl.h"
#include "scoutlib/IDeviceSeach.h"
#include "ui/WindowRegistry.h"
#include "ui/WindowSubclass.h"
#include "ui/controls/ListCtrl.h"

class CSortListCtrl : public ui::ListCtrl {
public:
    // What each row keeps: its column texts and the record the dialog adds.
    struct RowData {
        std::vector<QString> texts;
        std::unique_ptr<DevicePropertyMap> properties;
    };

    CSortListCtrl() = default;
    ~CSortListCtrl();
    CSortListCtrl(const CSortListCtrl&) = delete;
    CSortListCtrl& operator=(const CSortListCtrl&) = delete;

    // Takes over the list control `list` (a report list view) and its
    // header. False for a window that is not a list view.
    bool Attach(ui::WindowHandle list);

    // Appends a row with one text per column (missing texts are empty) and
    // returns its index; the row's record is empty. The list is not redrawn
    // while the row goes in.
    int AddRow(const std::vector<QString>& texts);
    // The row's data (null for no row).
    RowData* Row(int row) const;
    // Frees every row with its data and empties the list.
    void DeleteAllRows();

    // Takes the column count from the inserted columns and loads the widths
    // that [ListCtrls] "<control id>" of `profile` holds (the class
    // library's binary form of the header state); a missing, malformed or
    // unfitting state leaves the widths as they are.
    void RestoreWidths(const std::filesystem::path& profile);

    // What a click on the column's header does.
    void OnColumnClick(int column);

    CSortHeaderCtrl& Header() { return m_header; }
    int SortedColumn() const { return m_sortColumn; }
    bool Ascending() const { return m_ascending != 0; }

    // The sort value of a dotted text "a.b.c.d": a * 2^24 + b * 2^16 +
    // (c mod 256) * 2^8 + (d mod 256), in unsigned 32-bit arithmetic. Only
    // the leading numbers count; missing ones are 0.
    static std::uint32_t DottedKey(const QString& text);

private:
    ui::LResult WindowProc(ui::WindowHandle h, ui::MsgId message, ui::WParam w, ui::LParam l);
    void Detach();

    CSortHeaderCtrl m_header;
    int m_columnCount = 0;
    int m_sortColumn = -1;
    int m_ascending = 1;
    std::vector<std::unique_ptr<RowData>> m_rows;  // the rows' data; the item data point here
    ui::WindowSubclass m_subclass;
};
