// The alarm linkage and schedule dialogs offscreen on the frame's lists,
// which are stored in and read back from a real system database.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QPixmap>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <fstream>

#include "ui/testing/ManualTimerService.h"
#include "client/dialogs/CAlarmLinkage.h"
#include "client/dialogs/CScheduleConfig.h"
#include "client/dialogs/tests/SettingsDialogTest.h"
#include "lang/CLanguage2.h"
#include "paths/Paths.h"
#include "store/AccessDb.h"
#include "store/StoreSettings.h"
#include "store/tests/StoreInstallation.h"
#include "ui/Codes.h"
#include "ui/MessageBox.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/ListCtrl.h"

namespace client {
namespace {

namespace fs = std::filesystem;

// Checks how the linkage and schedule dialogs edit the lists given to them, by opening each dialog
// modally, sending it the messages that clicks would cause, and comparing the records afterwards.
// The dialog tests build their records in memory, hand the list to the dialog's constructor and
// act inside RunModal, whose callback runs while the dialog is open. Message box texts gather in
// the inherited `boxes`, in the order shown, and are compared once the dialog has closed. Two
// tests also save the list to the system database and load it into a fresh one, to see what
// outlasts the dialog.
class SettingsListsTest : public testing::SettingsDialogTest {
protected:
    // doModal() returns only when the dialog ends, so the test's actions must run from the open
    // hook and the dialog must be ended there too.
    template <class D>
    static void RunModal(D& dialog, std::function<void(D&)> act)
    {
        ui::Dialog::setOpenHook([&](ui::Dialog& d) {
            // The hook is called with whichever dialog opens; one that is not under test must be
            // neither driven nor closed here.
            if (&d != &dialog) return;
            act(dialog);
            // Leaving by Cancel means that a changed record got its change from a Save click. A
            // failed ASSERT in `act` returns from that callback only, so this line is still
            // reached and the test does not hang.
            dialog.endDialog(ui::IDCANCEL);
        });
        dialog.doModal();
    }
    // Sends only the command, so a check box does not flip by itself: set it with checkDlgButton
    // first, then call this to let the dialog react.
    static void Click(ui::Dialog& d, int id) { ui::sendMessage(d.handle(), ui::WM_COMMAND, ui::WParam(id), 0); }
    // A click on a row of a report list, as the list reports it.
    static void ClickRow(ui::Dialog& d, int list, int row)
    {
        // The structure lives on the stack; that is enough because sendMessage returns only after
        // the dialog has handled it. A row of -1 stands for a click beside the rows.
        ui::NmListView nm;
        nm.hdr.hwndFrom = d.getDlgItem(list);
        nm.hdr.idFrom = std::uintptr_t(list);
        nm.hdr.code = ui::NM_CLICK;
        nm.iItem = row;
        ui::sendMessage(d.handle(), ui::WM_NOTIFY, ui::WParam(list), reinterpret_cast<ui::LParam>(&nm));
    }
    static QString Selected(ui::Dialog& d, int id)
    {
        const ui::ComboBox list(d.getDlgItem(id));
        // With nothing selected the index is negative and has no text to read, so the answer is an
        // empty string.
        return list.getCurSel() < 0 ? QString() : list.getLBText(list.getCurSel());
    }
    // Replaces the whole text. Qt reports setText through textChanged and not through textEdited,
    // so a dialog sees this change only if it listens to the former.
    static void Type(ui::Dialog& d, int id, const QString& text) { d.control<QLineEdit>(id)->setText(text); }
};

// Adds a record that the map keeps, and returns it so that a test can alter single fields. In a
// new map the IDs follow the order of the calls: 1, 2, 3.
devicemodel::TriggerRecord* AddLinkage(devicemodel::TriggerMap& map, const std::u16string& name, uint32_t proc = 0)
{
    devicemodel::TriggerRecord* r = map.AddTrigger();
    r->Name = name;
    r->TriggerProc = proc;
    r->RingTime = 10;
    r->RecSpan = 60;
    return r;
}

// Of two linkages named alike the lower ID shows and takes the save; a
// rename onto another linkage's name or to nothing is refused.
TEST_F(SettingsListsTest, LinkagesAreEditedByNameAndTheLowerIdWins)
{
    devicemodel::TriggerMap map;
    // The two records named "door" carry different action bits, so the check boxes tell which of
    // them the dialog is showing.
    AddLinkage(map, u"door", devicemodel::kTriggerWriteAlarm);                                          // 1
    AddLinkage(map, u"door", devicemodel::kTriggerPopup)->RecSpan = 1200;                               // 2
    AddLinkage(map, u"yard", devicemodel::kTriggerRecord | devicemodel::kTriggerSound)->RingTime = 30;  // 3
    CAlarmLinkage dialog(ui::WindowHandle::None, map);
    RunModal<CAlarmLinkage>(dialog, [&](CAlarmLinkage& d) {
        const ui::ListCtrl list(d.getDlgItem(CAlarmLinkage::kList));
        ASSERT_EQ(list.getItemCount(), 3);
        // Column 0 holds the ID and column 1 the name.
        EXPECT_EQ(list.getItemText(2, 0), "3");
        EXPECT_EQ(d.SelectedRow(), 0);
        EXPECT_FALSE(d.isDlgButtonChecked(CAlarmLinkage::kPopupCheck));

        ClickRow(d, CAlarmLinkage::kList, 1);  // the second "door" shows the first
        // Row 1 is record 2, whose only action is the popup. The database box on and the popup box
        // off prove that record 1 was looked up by name.
        EXPECT_TRUE(d.isDlgButtonChecked(CAlarmLinkage::kDatabaseCheck));
        EXPECT_FALSE(d.isDlgButtonChecked(CAlarmLinkage::kPopupCheck));
        // Choosing a row is not a change, so there is nothing to save yet.
        EXPECT_FALSE(d.control(CAlarmLinkage::kSave)->isEnabled());
        d.checkDlgButton(CAlarmLinkage::kMapCheck, true);
        Click(d, CAlarmLinkage::kMapCheck);
        // The blanks around the name are trimmed before it is stored: "  gate " ends up as "gate".
        Type(d, CAlarmLinkage::kName, QStringLiteral("  gate "));
        Click(d, CAlarmLinkage::kSave);
        // The clicked row takes the new name, although the record written is 1, as the checks
        // after the dialog show.
        EXPECT_EQ(list.getItemText(1, 1), "gate");
        EXPECT_EQ(d.getWindowText(), QStringLiteral("修改配置成功"));

        ClickRow(d, CAlarmLinkage::kList, 2);
        // The 30 given to this record, not the 10 that AddLinkage sets.
        EXPECT_EQ(Selected(d, CAlarmLinkage::kRingTimeList), "30");
        // This linkage both records and sounds, so the lists belonging to each action are on.
        // Browse stays off because a sound type of 0 needs no file.
        EXPECT_TRUE(d.control(CAlarmLinkage::kRecSpanList)->isEnabled());
        EXPECT_TRUE(d.control(CAlarmLinkage::kRingTimeList)->isEnabled());
        EXPECT_FALSE(d.control(CAlarmLinkage::kBrowse)->isEnabled());  // system sound
        // Still taken: record 1 became "gate", but record 2 is named "door" to this day of the
        // test, so the save is refused.
        Type(d, CAlarmLinkage::kName, QStringLiteral("door"));
        Click(d, CAlarmLinkage::kSave);
        // A lone blank is trimmed to nothing and is refused as an empty name.
        Type(d, CAlarmLinkage::kName, QStringLiteral(" "));
        Click(d, CAlarmLinkage::kSave);
        Type(d, CAlarmLinkage::kName, QStringLiteral("yard"));  // its own name
        Click(d, CAlarmLinkage::kSave);
    });
    // Two boxes for three saves: keeping its own name does not count as a duplicate.
    EXPECT_EQ(boxes, (std::vector<std::string>{"名称已存在", "名称不能为空"}));
    EXPECT_EQ(map.FindTrigger(1)->Name, u"gate");
    // The save adds the map bit to the one already stored instead of replacing it.
    EXPECT_EQ(map.FindTrigger(1)->TriggerProc, uint32_t(devicemodel::kTriggerWriteAlarm | devicemodel::kTriggerMapPrompt));
    // Record 2 was the row clicked, yet neither its name nor its action bits changed.
    EXPECT_EQ(map.FindTrigger(2)->Name, u"door");
    EXPECT_EQ(map.FindTrigger(2)->TriggerProc, uint32_t(devicemodel::kTriggerPopup));
    EXPECT_EQ(map.FindTrigger(3)->Name, u"yard");
}

// A save's note ("修改配置成功") shows in the caption for a few seconds,
// or until the next change or choice of a row; then the dialog's own
// caption comes back, in both dialogs.
TEST_F(SettingsListsTest, TheSavedNoteLeavesTheCaption)
{
    // Time moves only through advance(). Declared before both dialogs, the service also outlives
    // them and any timer they still hold.
    ui::testing::ManualTimerService timers;
    devicemodel::TriggerMap map;
    AddLinkage(map, u"door");
    AddLinkage(map, u"yard");
    CAlarmLinkage linkage(ui::WindowHandle::None, map);
    RunModal<CAlarmLinkage>(linkage, [&](CAlarmLinkage& d) {
        // Taken before the first save, while the caption is still the dialog's own.
        const QString caption = d.getWindowText();
        Type(d, CAlarmLinkage::kName, QStringLiteral("gate"));
        Click(d, CAlarmLinkage::kSave);
        EXPECT_EQ(d.getWindowText(), QStringLiteral("修改配置成功"));
        timers.advance(SavedNote::kShown_ms);
        EXPECT_EQ(d.getWindowText(), caption) << "after a few seconds";
        Click(d, CAlarmLinkage::kSave);
        Type(d, CAlarmLinkage::kName, QStringLiteral("gate 2"));
        Click(d, CAlarmLinkage::kSave);
        // Without the note on show, the caption check after the row click would pass for no
        // reason, so the test stops here if the save failed.
        ASSERT_EQ(d.getWindowText(), QStringLiteral("修改配置成功"));
        // The clock has not moved since the save, so only the choice of a row can remove the note.
        ClickRow(d, CAlarmLinkage::kList, 1);
        EXPECT_EQ(d.getWindowText(), caption) << "another row";
    });
    devicemodel::ScheduleList schedules;
    // The records are filled in directly and never reach the database here, so names are all they
    // need; a save refuses an empty or repeated one.
    schedules.Records().resize(2);
    schedules.Records()[0].Name = u"day";
    schedules.Records()[1].Name = u"night";
    CScheduleConfig schedule(ui::WindowHandle::None, schedules);
    RunModal<CScheduleConfig>(schedule, [&](CScheduleConfig& d) {
        const QString caption = d.getWindowText();
        // Saves the first row, which is selected on opening, without any edit; that still counts
        // as a save and shows the note.
        Click(d, CScheduleConfig::kSave);
        EXPECT_EQ(d.getWindowText(), QStringLiteral("修改配置成功"));
        ClickRow(d, CScheduleConfig::kList, 1);
        EXPECT_EQ(d.getWindowText(), caption) << "another row";
        Click(d, CScheduleConfig::kSave);
        timers.advance(SavedNote::kShown_ms);
        EXPECT_EQ(d.getWindowText(), caption) << "after a few seconds";
    });
}

// A stored number no item reads is shown as is and saved unchanged; the
// fields of an action switched off keep their stored values.
TEST_F(SettingsListsTest, LinkageKeepsStoredValuesThroughSave)
{
    devicemodel::TriggerMap map;
    devicemodel::TriggerRecord* r = AddLinkage(map, u"hall", devicemodel::kTriggerSound | devicemodel::kTriggerRecord);
    r->RingTime = 9;
    r->RecSpan = 45;
    r->SoundType = 1;
    r->SoundFile = u"siren.wav";
    CAlarmLinkage dialog(ui::WindowHandle::None, map);
    RunModal<CAlarmLinkage>(dialog, [&](CAlarmLinkage& d) {
        EXPECT_EQ(Selected(d, CAlarmLinkage::kRingTimeList), "9");
        EXPECT_EQ(Selected(d, CAlarmLinkage::kRecSpanList), "45");
        EXPECT_EQ(ui::ComboBox(d.getDlgItem(CAlarmLinkage::kSoundTypeList)).getCurSel(), 1);
        // The name stays the same, so the save only writes back what the controls hold; 9 and 45
        // must survive that trip.
        Type(d, CAlarmLinkage::kName, QStringLiteral("hall"));
        Click(d, CAlarmLinkage::kSave);
        EXPECT_EQ(r->RingTime, 9);
        EXPECT_EQ(r->RecSpan, 45);
        EXPECT_EQ(r->SoundFile, u"siren.wav");

        // Switching both actions off clears their bits, leaving TriggerProc at 0, while the sound
        // and time fields must stay for when the actions come back.
        d.checkDlgButton(CAlarmLinkage::kSoundCheck, false);
        Click(d, CAlarmLinkage::kSoundCheck);
        d.checkDlgButton(CAlarmLinkage::kRecordCheck, false);
        Click(d, CAlarmLinkage::kRecordCheck);
        Click(d, CAlarmLinkage::kSave);
        EXPECT_EQ(r->TriggerProc, 0u);
        EXPECT_EQ(r->SoundType, 1);
        EXPECT_EQ(r->SoundFile, u"siren.wav");
        EXPECT_EQ(r->RingTime, 9);
        EXPECT_EQ(r->RecSpan, 45);

        // Back on with the system sound: the file name goes.
        d.checkDlgButton(CAlarmLinkage::kSoundCheck, true);
        Click(d, CAlarmLinkage::kSoundCheck);
        ui::ComboBox(d.getDlgItem(CAlarmLinkage::kSoundTypeList)).setCurSel(0);
        // With the sound action on and item 0 chosen, the save drops the stored file name; the
        // save before, with the action off, had to keep it.
        Click(d, CAlarmLinkage::kSave);
        EXPECT_EQ(r->SoundType, 0);
        EXPECT_TRUE(r->SoundFile.empty());
    });
    EXPECT_TRUE(boxes.empty());
    // Through the table and back.
    ASSERT_EQ(map.Save(tarvo::store::SystemDatabase()), 1);
    // A fresh map, so that the values compared come from the table and not from memory.
    devicemodel::TriggerMap loaded;
    ASSERT_EQ(loaded.Load(tarvo::store::SystemDatabase()), 1);
    // The lines below dereference the record, so a missing one has to end the test here.
    ASSERT_NE(loaded.FindTrigger(r->ID), nullptr);
    EXPECT_EQ(loaded.FindTrigger(r->ID)->RingTime, 9);
    // Only the sound bit is left: recording was switched off in the dialog and not switched on
    // again.
    EXPECT_EQ(loaded.FindTrigger(r->ID)->TriggerProc, uint32_t(devicemodel::kTriggerSound));
}

// Replaces an existing file. The temporary stream closes at the end of the statement, so the file
// is complete on return; binary mode keeps the bytes unchanged.
void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A minimal PCM WAVE image of `samples` silent 8-bit samples.
std::string Wave(uint32_t samples)
{
    // Lowest byte first: 800 is 0x320 and becomes 20 03 00 00. The braces make a string of exactly
    // four characters, so zero bytes are kept.
    const auto le32 = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    const auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for
    // the data header make 36, plus the samples. The whole file is thus 44 bytes longer than its
    // samples, 844 for 800. Silence is 0x80 because 8-bit PCM is unsigned.
    return "RIFF" + le32(36 + samples) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(8000) +
           le16(1) + le16(8) + "data" + le32(samples) + std::string(samples, char(0x80));
}

// Only a RIFF WAVE file with a short ".wav" name comes into the Sound
// folder, whole; one chosen inside the folder stays as it is.
TEST_F(SettingsListsTest, ChosenSoundFilesAreCheckedAndCopiedWhole)
{
    devicemodel::TriggerMap map;
    // Sound type 1 plays a file; with type 0 the save would clear the file name that this test
    // expects to find.
    AddLinkage(map, u"hall", devicemodel::kTriggerSound)->SoundType = 1;
    const fs::path outside = m_root / "chosen";
    fs::create_directories(outside);
    WriteFile(outside / "ring.wav", Wave(800));
    // Differs from a real header in the fourth letter, so neither the ending nor a loose look at
    // the start is enough.
    WriteFile(outside / "fake.wav", "RIFX, not a wave at all");
    WriteFile(outside / "ring.mp3", Wave(800));
    // With ".wav" the name has 64 characters.
    const std::string longName(60, 'x');
    WriteFile(outside / (longName + ".wav"), Wave(8));
    WriteFile(tarvo::paths::SoundDir() / "inside.wav", Wave(16));

    CAlarmLinkage dialog(ui::WindowHandle::None, map);
    RunModal<CAlarmLinkage>(dialog, [&](CAlarmLinkage& d) {
        // The order of these four calls is the order of the boxes compared below. A missing file
        // gets the same text as one of the wrong type.
        EXPECT_FALSE(d.TakeSoundFile(outside / "fake.wav"));
        EXPECT_FALSE(d.TakeSoundFile(outside / "ring.mp3"));
        EXPECT_FALSE(d.TakeSoundFile(outside / (longName + ".wav")));
        EXPECT_FALSE(d.TakeSoundFile(outside / "missing.wav"));
        EXPECT_TRUE(d.getDlgItemText(CAlarmLinkage::kSoundFile).isEmpty());
        // Accepted without a copy; the next call then replaces the name in the field, so
        // "ring.wav" is what gets saved.
        EXPECT_TRUE(d.TakeSoundFile(tarvo::paths::SoundDir() / "inside.wav"));
        EXPECT_TRUE(d.TakeSoundFile(outside / "ring.wav"));
        EXPECT_EQ(d.getDlgItemText(CAlarmLinkage::kSoundFile), "ring.wav");
        Click(d, CAlarmLinkage::kSave);
    });
    EXPECT_EQ(boxes, (std::vector<std::string>{"文件类型不匹配", "文件类型不匹配", "文件名过长", "文件类型不匹配"}));
    EXPECT_EQ(map.FindTrigger(1)->SoundFile, u"ring.wav");
    EXPECT_EQ(fs::file_size(tarvo::paths::SoundDir() / "ring.wav"), Wave(800).size());
    // 44 + 16 = 60 bytes: copying the file onto itself could have cut it short.
    EXPECT_EQ(fs::file_size(tarvo::paths::SoundDir() / "inside.wav"), Wave(16).size());
    EXPECT_FALSE(fs::exists(tarvo::paths::SoundDir() / "fake.wav"));
    // Neither a refusal nor a finished copy may leave a ".part" file in the folder.
    for (const auto& entry : fs::directory_iterator(tarvo::paths::SoundDir()))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

// Leaves the cells as the record creates them, which the drag test below reads as 0, not
// recording.
devicemodel::WeekScheduleRecord Schedule(int32_t id, const std::u16string& name)
{
    devicemodel::WeekScheduleRecord s;
    s.ID = id;
    s.Name = name;
    return s;
}

// Press, move and release as a mouse does on the grid's window.
void Drag(CScheduleWnd& grid, ui::Point from, std::initializer_list<ui::Point> path)
{
    QWidget* w = grid.widget();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(from.x, from.y));
    // The release must come where the last move ended, or at the press point if `path` is empty.
    QPoint last(from.x, from.y);
    for (const ui::Point& p : path) {
        last = QPoint(p.x, p.y);
        // A move has no button of its own, but the left one must be listed as held for it to be a
        // drag. The grid sees just the points in `path`, with nothing in between.
        QMouseEvent move(QEvent::MouseMove, last, w->mapToGlobal(last), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, last);
}

// Aims half a cell in from the corner, so that the point is clearly inside one cell and not on a
// border.
ui::Point Middle(const CScheduleWnd& grid, int day, int cell)
{
    const ui::Point o = grid.CellOrigin(day, cell);
    return ui::Point{o.x + grid.CellWidth() / 2, o.y + CScheduleWnd::kCellHeight / 2};
}

// Drags toggle one run of one row, clamped to the row's ends; the tip
// names the run under the pointer; Save stores grid and name, and the
// cells past the last quarter hour come back as they were.
TEST_F(SettingsListsTest, ScheduleDragsToggleOneRowAndSaveKeepsHiddenCells)
{
    devicemodel::ScheduleList schedules;
    schedules.Records().push_back(Schedule(4, u"office"));
    schedules.Records().push_back(Schedule(9, u"night"));
    // A day has 96 quarter hours, so cells 96 to 99 lie past 24:00. Four different values would
    // reveal a loss as well as a swap.
    for (int c = 96; c < 100; ++c)
        schedules.Records()[0].cells[2][size_t(c)] = c - 90;  // 6 to 9
    // Saving and loading first gives the dialog its records as the database returns them.
    ASSERT_EQ(schedules.Save(tarvo::store::SystemDatabase()), 1);
    ASSERT_EQ(schedules.Load(tarvo::store::SystemDatabase()), 1);

    CScheduleConfig dialog(ui::WindowHandle::None, schedules);
    RunModal<CScheduleConfig>(dialog, [&](CScheduleConfig& d) {
        CScheduleWnd& grid = d.Grid();
        ASSERT_GT(grid.CellWidth(), 1);
        EXPECT_EQ(d.getDlgItemText(CScheduleConfig::kName), "office");
        // Monday from 08:00 to beyond the right end, passing over Tuesday.
        Drag(grid, Middle(grid, 1, 32), {Middle(grid, 2, 60), ui::Point{grid.getClientRect().right + 50, 10}});
        // Then back from 18:00 to beyond the left end on a recording cell: cleared.
        Drag(grid, Middle(grid, 1, 72), {ui::Point{1, Middle(grid, 1, 72).y}});
        // Wednesday 08:00 to 18:00.
        Drag(grid, Middle(grid, 3, 32), {Middle(grid, 3, 71)});
        // The first drag sets Monday's cells 32 to 95. The second starts on cell 72, which is
        // recording, and so clears 72 down to 0, both included; 73 to 95 remain. Wednesday's drag
        // ends on cell 71, which belongs to the run.
        const devicemodel::WeekScheduleRecord& edited = grid.Record();
        for (int c = 0; c < 96; ++c) {
            EXPECT_EQ(edited.cells[1][size_t(c)], c > 72 ? 3 : 0) << c;
            EXPECT_EQ(edited.cells[2][size_t(c)], 0) << c;
            EXPECT_EQ(edited.cells[3][size_t(c)], c >= 32 && c < 72 ? 3 : 0) << c;
        }

        // Cell 40 lies in the run from 32 up to 72: 32 / 4 is 08:00 and 72 / 4 is 18:00.
        QTest::mouseMove(grid.widget(), QPoint(Middle(grid, 3, 40).x, Middle(grid, 3, 40).y));
        EXPECT_EQ(grid.TipText(), QStringLiteral("08:00-18:00(开启录象)"));
        QTest::mouseMove(grid.widget(), QPoint(Middle(grid, 1, 95).x, Middle(grid, 1, 95).y));
        // The run starts at cell 73, 18 hours and one quarter, because 72 was cleared.
        EXPECT_EQ(grid.TipText(), QStringLiteral("18:15-24:00(开启录象)"));
        QTest::mouseMove(grid.widget(), QPoint(Middle(grid, 0, 5).x, Middle(grid, 0, 5).y));
        // A day without recording is one run of 96 cells, and its tip carries no recording note.
        EXPECT_EQ(grid.TipText(), QStringLiteral("00:00-24:00"));

        // QPixmap::save does not create folders, so the folder must exist first.
        fs::create_directories(TARVO_ARTIFACT_DIR);
        EXPECT_TRUE(d.widget()->window()->grab().save(QStringLiteral(TARVO_ARTIFACT_DIR "/schedule-dialog.png")));
        Type(d, CScheduleConfig::kName, QStringLiteral("Night"));  // differs in case only
        Click(d, CScheduleConfig::kSave);
        EXPECT_EQ(ui::ListCtrl(d.getDlgItem(CScheduleConfig::kList)).getItemText(0, 0), "Night");
    });
    EXPECT_TRUE(boxes.empty());
    // The dialog's Save changes the list; this call is what writes the list to the database.
    ASSERT_EQ(schedules.Save(tarvo::store::SystemDatabase()), 1);
    devicemodel::ScheduleList loaded;
    ASSERT_EQ(loaded.Load(tarvo::store::SystemDatabase()), 1);
    ASSERT_EQ(loaded.Records().size(), 2u);
    const devicemodel::WeekScheduleRecord& office = loaded.Records()[0];
    EXPECT_EQ(office.ID, 4);
    EXPECT_EQ(office.Name, u"Night");
    EXPECT_EQ(office.cells[1][80], 3);
    EXPECT_EQ(office.cells[3][32], 3);
    for (int c = 96; c < 100; ++c)
        EXPECT_EQ(office.cells[2][size_t(c)], c - 90) << c;
    EXPECT_EQ(loaded.Records()[1].Name, u"night");
}

// A name in use or left blank is refused, and with no row chosen a save has no record to write to.
TEST_F(SettingsListsTest, ScheduleNamesMustBeGivenAndUnique)
{
    devicemodel::ScheduleList schedules;
    schedules.Records().push_back(Schedule(1, u"a"));
    schedules.Records().push_back(Schedule(2, u"b"));
    CScheduleConfig dialog(ui::WindowHandle::None, schedules);
    RunModal<CScheduleConfig>(dialog, [&](CScheduleConfig& d) {
        ClickRow(d, CScheduleConfig::kList, 1);
        EXPECT_EQ(d.getDlgItemText(CScheduleConfig::kName), "b");
        Type(d, CScheduleConfig::kName, QStringLiteral("a"));
        Click(d, CScheduleConfig::kSave);
        Type(d, CScheduleConfig::kName, QStringLiteral("  "));
        Click(d, CScheduleConfig::kSave);
        Type(d, CScheduleConfig::kName, QStringLiteral("b"));  // its own name
        Click(d, CScheduleConfig::kSave);
        // A click beside the rows drops the selection, and the name field empties with it.
        ClickRow(d, CScheduleConfig::kList, -1);
        EXPECT_TRUE(d.getDlgItemText(CScheduleConfig::kName).isEmpty());
        // The name "c" is free, so if nothing changes and no box appears, the missing row is the
        // reason.
        Type(d, CScheduleConfig::kName, QStringLiteral("c"));
        Click(d, CScheduleConfig::kSave);  // no row: nothing
    });
    EXPECT_EQ(boxes, (std::vector<std::string>{"时间表名已经存在", "请输入时间表名"}));
    EXPECT_EQ(schedules.Records()[0].Name, u"a");
    EXPECT_EQ(schedules.Records()[1].Name, u"b");
}

// Each dialog shows and saves one row: a second row taken with Ctrl
// replaces the selection.
TEST_F(SettingsListsTest, ScheduleAndLinkageListsSelectOneRow)
{
    const auto ctrlClickSecondRow = [](ui::Dialog& d, int id) {
        auto* view = d.control<QAbstractItemView>(id);
        ASSERT_NE(view, nullptr);
        // The view has to be shown and laid out before visualRect gives places that can be
        // clicked.
        view->show();
        const QModelIndex first = view->model()->index(0, 0);
        const QModelIndex second = view->model()->index(1, 0);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(first).center());
        // In a list with multiple selection this click would add the second row and the count
        // would be 2.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, view->visualRect(second).center());
        EXPECT_EQ(ui::ListCtrl(d.getDlgItem(id)).getSelectedCount(), 1);
    };
    devicemodel::ScheduleList schedules;
    schedules.Records().push_back(Schedule(1, u"a"));
    schedules.Records().push_back(Schedule(2, u"b"));
    CScheduleConfig scheduleDialog(ui::WindowHandle::None, schedules);
    RunModal<CScheduleConfig>(scheduleDialog,
                              [&](CScheduleConfig& d) { ctrlClickSecondRow(d, CScheduleConfig::kList); });
    devicemodel::TriggerMap map;
    AddLinkage(map, u"door");
    AddLinkage(map, u"gate");
    CAlarmLinkage linkageDialog(ui::WindowHandle::None, map);
    RunModal<CAlarmLinkage>(linkageDialog, [&](CAlarmLinkage& d) { ctrlClickSecondRow(d, CAlarmLinkage::kList); });
}

// A run is given as its first cell and the cell after its last, so each cell of a run yields the
// same pair and 96 stands for 24:00.
TEST(ScheduleRunText, RunsReadAsQuarterHours)
{
    std::array<int32_t, devicemodel::WeekScheduleRecord::kCells> day{};
    for (int c = 40; c < 96; ++c)
        day[size_t(c)] = devicemodel::WeekScheduleRecord::kRecord;
    day[97] = 3;  // past the day: not part of any run
    EXPECT_EQ(CScheduleWnd::GetCellRun(day, 0), std::make_pair(0, 40));
    EXPECT_EQ(CScheduleWnd::GetCellRun(day, 39), std::make_pair(0, 40));
    EXPECT_EQ(CScheduleWnd::GetCellRun(day, 40), std::make_pair(40, 96));
    EXPECT_EQ(CScheduleWnd::GetCellRun(day, 95), std::make_pair(40, 96));
    // Four cells make an hour: 40 is 10:00, and 33 is 8 hours and one quarter, 08:15.
    EXPECT_EQ(CScheduleWnd::FormatCellRun(0, 40, false), "00:00-10:00");
    EXPECT_EQ(CScheduleWnd::FormatCellRun(33, 96, false), "08:15-24:00");
}

}  // namespace
}  // namespace client
