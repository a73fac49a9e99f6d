#pragma once
// What the search dialog's tests share: a suite home whose config.ini
// limits the search to loopback and a responder's port, a host window that
// copies every record it is sent, and input helpers.

#include <gtest/gtest.h>

#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "scoutlib/CVQ_ScanfDlg.h"
#include "ui/testing/Input.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/PumpUntil.h"

void registerScoutlibDialogs();

namespace scoutlib::testing {

namespace fs = std::filesystem;

// Network waits: generous, as CI runs on a loaded machine.
constexpr int kWait_ms = 20000;

// A suite home in a temporary folder, set as TARVO_HOME for its lifetime.
class SearchHome {
public:
    SearchHome()
    {
        std::string dir = (fs::temp_directory_path() / "scoutlib_home.XXXXXX").string();
        if (mkdtemp(dir.data()) == nullptr)
            ADD_FAILURE() << "no temporary folder";
        m_dir = dir;
        fs::create_directories(m_dir / "Data");
        setenv("TARVO_HOME", m_dir.c_str(), 1);
    }
    ~SearchHome()
    {
        unsetenv("TARVO_HOME");
        fs::remove_all(m_dir);
    }
    // Writes Data/config.ini: the search limited to 127.0.0.1 and `port`,
    // then `more` as it is.
    void WriteConfig(std::uint16_t port, const std::string& more = "") const
    {
        std::ofstream(m_dir / "Data" / "config.ini")
            << "[Discovery]\nport=" << port << "\ninterfaces=127.0.0.1\n"
            << more;
    }
    const fs::path& Dir() const { return m_dir; }

private:
    fs::path m_dir;
};

// The caller's window: copies each record while the dialog sends it, as a
// program must (the record is the dialog's and valid during the send only).
class Host : public ui::testing::MessageLog {
public:
    Host()
    {
        create("ScoutlibHost", "host", ui::WS_POPUP, ui::Rect{0, 0, 400, 300}, ui::WindowHandle::None);
        handler = [this](ui::MsgId m, ui::WParam w, ui::LParam l, ui::LResult& r) {
            if (m != kDeviceSearchAddMessage)
                return false;
            EXPECT_EQ(w, 0u);
            records.push_back(*reinterpret_cast<const DevicePropertyMap*>(l));
            r = answers.empty() ? 0 : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            return true;
        };
    }
    std::vector<DevicePropertyMap> records;
    // The answers to the next records, in order; taken (0) once used up.
    std::vector<ui::LResult> answers;
};

// A record as "key=n:<number>" / "key=t:<text>" lines, to compare whole.
inline std::map<std::string, std::string> Flat(const DevicePropertyMap& map)
{
    std::map<std::string, std::string> flat;
    for (const auto& [key, p] : map) {
        EXPECT_TRUE(p.reserved.empty());
        flat[key] = p.kind == DeviceProperty::kNumber ? "n:" + std::to_string(p.number)
                                                      : "t:" + p.text.toStdString();
    }
    return flat;
}

inline ui::Point Centre(ui::WindowHandle h)
{
    const QWidget* w = ui::WindowRegistry::instance().widget(h);
    return ui::Point{w->width() / 2, w->height() / 2};
}

// Clicks the dialog's button as the operator does.
inline void Click(const ui::Dialog& dlg, int id)
{
    const ui::WindowHandle button = dlg.getDlgItem(id);
    ui::testing::Input::click(button, Centre(button));
}

inline void SelectAll(const CSortListCtrl& list)
{
    for (int row = 0; row < list.getItemCount(); ++row)
        list.setItemState(row, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
}

// The row showing the MAC text, or -1.
inline int RowOfMac(const CSortListCtrl& list, const QString& mac)
{
    for (int row = 0; row < list.getItemCount(); ++row) {
        if (list.getItemText(row, 7) == mac)
            return row;
    }
    return -1;
}

}  // namespace scoutlib::testing
