#pragma once
// The frame's two report lists, the alarm list and the operation log list:
// rows of texts that the intake appends, at most kReportListRows of them.

#include <ctime>
#include <string>
#include <vector>

namespace client {

// The rows a report list holds; the row after them empties it first.
inline constexpr int kReportListRows = 300;

// A report list control of the frame. GUI thread.
class IReportList {
public:
    virtual ~IReportList() = default;
    virtual int GetItemCount() = 0;
    virtual void DeleteAllItems() = 0;
    // Appends a row: the texts of its columns from column 0, and its image
    // (an index into the list's image list; -1 none).
    virtual void AppendRow(const std::vector<std::u16string>& columns, int image) = 0;
};

// Appends the row, emptying the list first when it holds kReportListRows
// rows or more.
void AddReportRow(IReportList& list, const std::vector<std::u16string>& columns, int image);

// The local date "%Y-%m-%d" and time "%H:%M:%S" of `t`.
std::u16string LocalDateText(std::time_t t);
std::u16string LocalTimeText(std::time_t t);

}  // namespace client
