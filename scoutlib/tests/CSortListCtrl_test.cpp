// The search list: header clicks sort the rows (numbers where the column
// holds numbers, stable, column 0 renumbered and not sortable), the header
// shows the sort mark, and saved widths are taken only when they fit.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>

#include "scoutlib/tests/ScanfTestSupport.h"
#include "ui/ProfileBinary.h"

namespace {

using namespace scoutlib::testing;

// Rows of the eight columns: index, model, version, name, IP, HTTP, RTSP, MAC.
const std::vector<std::vector<QString>> kRows = {
    {"1", "IPCAMERA M1", "2.1.0.5", "Gate", "192.168.1.10", "8080", "554", "02:00:00:00:00:0A"},
    {"2", "IPCAMERA M2", "2.1.0.12", "Hall", "192.168.1.9", "80", "555", "02:00:00:00:00:0B"},
    {"3", "DECODER D1", "10.0.0.1", "Alpha", "200.1.1.1", "443", "554", "02:00:00:00:00:0C"},
};

// Opens a fresh dialog per case, filled from kRows by hand. No test here clicks Search, so the
// port in the config needs no responder behind it.
class SortListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerScoutlibDialogs(); }
    void SetUp() override { m_home.WriteConfig(6789, m_config); }

    // The dialog with the rows, made after the test's settings.
    std::unique_ptr<CVQ_ScanfDlg> Open()
    {
        // Written again because a test may have changed m_config since SetUp, and before the
        // dialog exists, so that the dialog finds this case's settings when it is created.
        m_home.WriteConfig(6789, m_config);
        auto dlg = std::make_unique<CVQ_ScanfDlg>(m_host.handle());
        EXPECT_TRUE(dlg->createModeless());
        for (const auto& row : kRows)
            dlg->List().AddRow(row);
        return dlg;
    }

    static void ClickHeader(const CSortListCtrl& list, int column)
    {
        auto* view = dynamic_cast<QTreeWidget*>(list.widget());
        QHeaderView* header = view->header();
        // The middle of the section, in viewport coordinates: a press near a section's edge would
        // start a column resize instead of a sort.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    // The rows by their name column, top to bottom.
    static QStringList Names(const CSortListCtrl& list)
    {
        QStringList names;
        for (int row = 0; row < list.getItemCount(); ++row)
            names << list.getItemText(row, 3);
        return names;
    }

    // Declared first and so destroyed last: TARVO_HOME stays set until the host window is gone.
    SearchHome m_home;
    std::string m_config;
    Host m_host;
};

TEST_F(SortListTest, HeaderClicksSortByTheColumnsKind)
{
    const struct {
        const char* what;
        std::vector<int> clicks;
        QStringList names;
        int marked;     // the column with a sort mark, -1: none
        unsigned mark;  // HDF_SORTUP or HDF_SORTDOWN
    } cases[] = {
        {"IP addresses as numbers, the first part beyond a signed int", {4}, {"Hall", "Gate", "Alpha"}, 4, ui::HDF_SORTUP},
        {"versions as dotted numbers", {2}, {"Gate", "Hall", "Alpha"}, 2, ui::HDF_SORTUP},
        {"HTTP port twice: descending", {5, 5}, {"Gate", "Alpha", "Hall"}, 5, ui::HDF_SORTDOWN},
        {"equal ports keep their order", {6}, {"Gate", "Alpha", "Hall"}, 6, ui::HDF_SORTUP},
        {"equal ports keep their order descending too", {6, 6}, {"Hall", "Gate", "Alpha"}, 6, ui::HDF_SORTDOWN},
        {"names as text", {3}, {"Alpha", "Gate", "Hall"}, 3, ui::HDF_SORTUP},
        {"another column starts ascending", {5, 3}, {"Alpha", "Gate", "Hall"}, 3, ui::HDF_SORTUP},
        {"the row number sorts nothing", {0}, {"Gate", "Hall", "Alpha"}, -1, 0},
        {"nor after a sort", {4, 0}, {"Hall", "Gate", "Alpha"}, 4, ui::HDF_SORTUP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto dlg = Open();
        CSortListCtrl& list = dlg->List();
        for (const int column : c.clicks)
            ClickHeader(list, column);
        EXPECT_EQ(Names(list), c.names);
        for (int row = 0; row < list.getItemCount(); ++row) {
            // Column 0 gives the position, not the row's identity, so it must read 1, 2, 3 after
            // any sort, both on screen and in the list's own copy.
            EXPECT_EQ(list.getItemText(row, 0), QString::number(row + 1));
            EXPECT_EQ(list.Row(row)->texts[0], QString::number(row + 1));
            EXPECT_EQ(list.Row(row)->texts[3], list.getItemText(row, 3)) << "the copies move with their row";
        }
        for (int column = 0; column < 8; ++column) {
            const unsigned mark = list.getColumnFormat(column) & (ui::HDF_SORTUP | ui::HDF_SORTDOWN);
            // With marked at -1 no column matches, so all eight must be free of sort bits.
            EXPECT_EQ(mark, column == c.marked ? c.mark : 0u) << column;
        }
        dlg->destroyWindow();
    }
}

TEST_F(SortListTest, SavedWidthsAreTakenOnlyWhenTheyFit)
{
    const std::vector<int> inserted{40, 120, 80, 100, 100, 80, 80, 120};
    // Includes both ends of the accepted range, 0 and 4096.
    const std::vector<int> saved{50, 130, 90, 110, 4096, 0, 70, 60};
    // Builds the saved form: the count, then each width, as 32-bit little-endian numbers. The
    // count is passed separately so that a case can make it disagree with the widths that follow.
    auto state = [](std::vector<int> widths, int count) {
        QByteArray bytes;
        auto put = [&](std::int32_t v) {
            for (int i = 0; i < 4; ++i)
                bytes.append(char((std::uint32_t(v) >> (8 * i)) & 0xFF));
        };
        put(count);
        for (const int w : widths)
            put(w);
        return "[ListCtrls]\n1000=" + ui::profileBinaryText(bytes) + "\n";
    };
    std::vector<int> seven = saved;
    seven.pop_back();
    // Eight columns need 36 bytes. The truncated case has 32 and the longer one 40, both with a
    // count of 8. In the last case substr(17) cuts off "[ListCtrls]" with its line break (12
    // characters) and "1000=" (5), leaving the same valid bytes under another list's key.
    const struct {
        const char* what;
        std::string config;
        std::vector<int> widths;
    } cases[] = {
        {"a fitting state", state(saved, 8), saved},
        {"none saved", "", inserted},
        {"another column count", state(seven, 7), inserted},
        {"truncated", state(seven, 8), inserted},
        {"longer than its count", state({1, 2, 3, 4, 5, 6, 7, 8, 9}, 8), inserted},
        {"a width beyond 4096", state({50, 130, 90, 110, 4097, 0, 70, 60}, 8), inserted},
        {"a negative width", state({50, 130, 90, -1, 100, 0, 70, 60}, 8), inserted},
        {"not the binary form", "[ListCtrls]\n1000=8,50,130\n", inserted},
        {"another list's state", "[ListCtrls]\n1001=" + state(saved, 8).substr(17), inserted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_config = c.config;
        auto dlg = Open();
        std::vector<int> widths;
        for (int column = 0; column < 8; ++column)
            widths.push_back(dlg->List().getColumnWidth(column));
        EXPECT_EQ(widths, c.widths);
        dlg->destroyWindow();
    }
}

TEST_F(SortListTest, HeaderStateRoundTrips)
{
    auto dlg = Open();
    CSortListCtrl& list = dlg->List();
    list.setColumnWidth(2, 77);
    const QByteArray state = list.Header().SaveState();
    // Four bytes for the count and four for each of the eight widths.
    EXPECT_EQ(state.size(), 4 + 8 * 4);
    // Moves the width away from 77, so that the check below can pass only if LoadState really sets
    // it.
    list.setColumnWidth(2, 10);
    EXPECT_TRUE(list.Header().LoadState(state));
    EXPECT_EQ(list.getColumnWidth(2), 77);
    dlg->destroyWindow();
}

}  // namespace
