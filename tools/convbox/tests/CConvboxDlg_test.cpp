// Convbox's dialog offscreen over record files written by the recording
// code from an ffmpeg H.264 + G.711 clip, converted by the device library;
// ffprobe and ffmpeg check the outputs. Timer 1 is driven by hand, so the
// clips' results wait in the message queue until a test pumps it.

#include <gtest/gtest.h>

#include <QPushButton>
#include <sys/stat.h>

#include <fstream>

#include "devlink/devlink.h"
#include "lang/CLanguage2.h"
#include "profile/Profile.h"
#include "toolkit/Translate.h"
#include "tools/convbox/CConvboxDlg.h"
#include "tools/convbox/ConvboxResources.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/ListCtrl.h"
#include "ui/testing/ManualTimerService.h"
#include "ui/testing/PumpUntil.h"
#include "vault/vaultlib/tests/VaultTestMedia.h"

namespace {

namespace fs = std::filesystem;
using ui::testing::pumpUntil;

constexpr int kWait_ms = 60000;  // a loaded machine converts late, not never

// Each test gets a temporary root holding its program home, sources and outputs. A test creates
// its ManualTimerService, opens the dialog, adds files and presses Start; from then on advance()
// starts conversions and pumping the queue delivers their results, so the two can be checked
// apart.
class ConvboxTest : public ::testing::Test {
protected:
    // The library and its callback are set once for the whole suite; the callback is static and
    // names no dialog, so it serves each test's dialog in turn.
    static void SetUpTestSuite()
    {
        LoadConvboxResources();
        DURED_Startup(0, 0, nullptr, 0);
        DURED_SetClipCallback(&CConvboxDlg::ClipCallback);
    }
    void SetUp() override
    {
        char pattern[] = "/tmp/convbox_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        setenv("TARVO_HOME", (m_root / "home").c_str(), 1);
        fs::create_directories(Out());
        // The tests look for outputs under Out(), so the setting has to be written before Open
        // creates the dialog.
        WritePrivateProfileString("Convbox", "OutPath", Out().c_str(), m_root / "home" / "Data" / "config.ini");
    }
    void TearDown() override
    {
        // The dialog goes first, while the folder its clips read and write is still there.
        dlg.reset();
        fs::remove_all(m_root);
    }

    fs::path Out() const { return m_root / "out"; }
    // The day's folder of the format's outputs.
    fs::path Day(const char* format = "AVI") const
    {
        // The dialog files outputs under today unless SetToday is called, which no test here does,
        // so this side takes the clock's date too.
        return Out() / (std::string(format) + "_" + QDate::currentDate().toString("yyyy-MM-dd").toStdString());
    }
    // A record file of the two-second clip (H.264 unless told) at the path.
    fs::path Recording(const std::string& name, const vault::testing::StreamShape& media = {}) const
    {
        const fs::path path = m_root / "src" / name;
        EXPECT_TRUE(vault::testing::WriteRecording(path, media));
        return path;
    }
    CConvboxDlg& Open()
    {
        // The new dialog is built before the assignment destroys an old one, so a test that opens
        // a second one resets dlg first.
        dlg = std::make_unique<CConvboxDlg>();
        EXPECT_TRUE(dlg->createModeless());
        return *dlg;
    }
    void Add(const std::vector<fs::path>& paths)
    {
        QStringList list;
        for (const fs::path& p : paths)
            list << QString::fromStdString(p.string());
        dlg->AddFiles(list);
    }
    ui::ListCtrl List() const { return ui::ListCtrl(dlg->getDlgItem(CConvboxDlg::kFileList)); }
    QString Status(int row) const { return List().getItemText(row, 1); }
    void Click(int id) const { dlg->control<QPushButton>(id)->click(); }
    // A slot whose clip has finished still counts as busy until its result message is handled, so
    // this number tells about the dialog's state and not about the files on disk.
    int Busy() const
    {
        int busy = 0;
        for (const CConvboxDlg::Slot& s : dlg->Slots())
            busy += s.clip != 0;
        return busy;
    }
    bool WaitForStatus(int row, const QString& status) const
    {
        // The results are messages posted to the dialog, so waiting has to pump the queue; a plain
        // sleep would leave the row as it is.
        return pumpUntil([&] { return Status(row) == status; }, kWait_ms);
    }
    // Frames of the first video stream and the duration, as ffprobe reads them.
    static std::string Probe(const fs::path& file)
    {
        // The report lands beside the probed file, in the day's folder, so a test that counts that
        // folder's entries must not probe there first.
        const fs::path out = file.string() + ".probe";
        if (vault::testing::Run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                 "stream=nb_read_frames", "-of", "csv=p=0", file.string()},
                                out, true) != 0)
            return "ffprobe failed: " + vault::testing::ReadText(out);
        // The caller compares the bare frame count, so the line end and any trailing comma go:
        // "50,\n" becomes "50". A failed run returns ffprobe's text instead, which the failing
        // comparison then prints.
        std::string text = vault::testing::ReadText(out);
        while (!text.empty() && (text.back() == '\n' || text.back() == ','))
            text.pop_back();
        return text;
    }
    static bool Decodes(const fs::path& file)
    {
        // With -xerror ffmpeg fails at an error instead of carrying on, and the null output makes
        // it decode the file without writing anything.
        return vault::testing::Run({"ffmpeg", "-v", "error", "-xerror", "-i", file.string(), "-f", "null", "-"}) == 0;
    }

    fs::path m_root;
    std::unique_ptr<CConvboxDlg> dlg;
};

TEST(ConvboxOutputName, TakesTheDayFolderAndANameCutAtTheLastDotAndNeverAnExistingFile)
{
    char pattern[] = "/tmp/convbox_names.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    const QString out = QString::fromStdString(root.string());
    const QDate day(2024, 5, 6);
    const fs::path folder = root / "AVI_2024-05-06";
    ConvboxOutput outputs;
    EXPECT_EQ(outputs.Take(out, day, "/rec/cam1(1.2.3.4_554)_1_20240101.h264", ConvboxOutput::kAvi),
              folder / "cam1(1.2.3.4_554)_1_20240101.avi");
    EXPECT_EQ(outputs.Take(out, day, "/other/cam1(1.2.3.4_554)_1_20240101.h264", ConvboxOutput::kAvi),
              folder / "cam1(1.2.3.4_554)_1_20240101(2).avi");  // handed out before
    fs::create_directories(folder);
    std::ofstream(folder / "taken.avi") << "x";
    // Here the name was never handed out, but the file lies on disk, so the count starts at (2)
    // for that reason alone.
    EXPECT_EQ(outputs.Take(out, day, "/rec/taken.h264", ConvboxOutput::kAvi), folder / "taken(2).avi");
    // Each format has its own folder of the day.
    const fs::path streams = root / "H264_2024-05-06";
    fs::create_directories(streams);
    std::ofstream(streams / "self.h264") << "x";  // the source itself lies there
    EXPECT_EQ(outputs.Take(out, day, QString::fromStdString((streams / "self.h264").string()), ConvboxOutput::kH264),
              streams / "self(2).h264");
    // Without a dot nothing is cut, and the extension is simply added.
    EXPECT_EQ(outputs.Take(out, day, "/rec/noext", ConvboxOutput::kH264), streams / "noext.h264");
    EXPECT_EQ(outputs.Take(out, day, "/rec/a.b.h264", ConvboxOutput::kMp4), root / "MP4_2024-05-06" / "a.b.mp4");
    // taken.avi and the name taken(2).avi do not matter here: a name is compared as a whole path,
    // and both folder and extension differ.
    EXPECT_EQ(outputs.Take(out, day, "/rec/taken.h264", ConvboxOutput::kMp4), root / "MP4_2024-05-06" / "taken.mp4");
    fs::remove_all(root);
}

TEST_F(ConvboxTest, ConvertsToAviToARawStreamAndToMp4AsFfprobeAndFfmpegRead)
{
    const fs::path a = Recording("cam1(1.2.3.4_554)_1_20240101.h264");
    const fs::path b = Recording("b.h264");
    ui::testing::ManualTimerService timers;
    Open();
    Add({a});
    Click(CConvboxDlg::kStartButton);
    EXPECT_EQ(dlg->getDlgItemText(CConvboxDlg::kStartButton), tr(CConvboxDlg::kTextStop));
    // One tick starts one row. The result shows only after WaitForStatus pumps, and the run goes
    // on until a later tick finds nothing to start.
    timers.advance(1000);
    ASSERT_TRUE(WaitForStatus(0, "OK")) << Status(0).toStdString();
    const fs::path avi = Day() / "cam1(1.2.3.4_554)_1_20240101.avi";
    // The clip lasts two seconds and holds 50 frames, so a lower count would mean that frames were
    // lost on the way.
    EXPECT_EQ(Probe(avi), "50");
    EXPECT_TRUE(Decodes(avi));
    timers.advance(1000);  // nothing left: the run ends
    EXPECT_FALSE(dlg->Running());

    ui::ComboBox(dlg->getDlgItem(CConvboxDlg::kFormat)).setCurSel(ConvboxOutput::kH264);
    Add({b});
    Click(CConvboxDlg::kStartButton);
    timers.advance(1000);
    // Row 0 is done from the first run, so the single tick goes to row 1, the newly added file.
    ASSERT_TRUE(WaitForStatus(1, "OK")) << Status(1).toStdString();
    EXPECT_EQ(Probe(Day("H264") / "b.h264"), "50");
    EXPECT_TRUE(Decodes(Day("H264") / "b.h264"));
    timers.advance(1000);
    ASSERT_FALSE(dlg->Running());

    ui::ComboBox(dlg->getDlgItem(CConvboxDlg::kFormat)).setCurSel(ConvboxOutput::kMp4);
    // Adding it again must not make a row; that is why c.h264 is expected in row 2 and not in row
    // 3 below.
    Add({a});  // listed already
    const fs::path c = Recording("c.h264");
    Add({c});
    Click(CConvboxDlg::kStartButton);
    timers.advance(1000);
    ASSERT_TRUE(WaitForStatus(2, "OK")) << Status(2).toStdString();
    EXPECT_EQ(Probe(Day("MP4") / "c.mp4"), "50");
    EXPECT_TRUE(Decodes(Day("MP4") / "c.mp4"));
    timers.advance(1000);
    ASSERT_FALSE(dlg->Running());
    EXPECT_FALSE(fs::exists(Day() / "c.mp4"));

    // Every file done: Start converts the whole list again, into MP4 now.
    Click(CConvboxDlg::kStartButton);
    EXPECT_EQ(Status(0), QString()) << "the last run's results go";
    // All three rows are waiting again and each tick starts one, so three ticks are needed.
    for (int tick = 0; tick < 3; ++tick)
        timers.advance(1000);
    for (int row = 0; row < 3; ++row)
        ASSERT_TRUE(WaitForStatus(row, "OK")) << row << " " << Status(row).toStdString();
    // c.mp4 exists from the run before, so this time c becomes c(2).mp4. The other two went to the
    // AVI and H264 folders earlier and find their plain names free in the MP4 folder.
    for (const char* name : {"cam1(1.2.3.4_554)_1_20240101.mp4", "b.mp4", "c(2).mp4"})
        EXPECT_TRUE(Decodes(Day("MP4") / name)) << name;
}

// MP4 files hold H.264 video only: an H.265 record file, which AVI takes,
// is refused for MP4 as a conversion that cannot be made, not as a file
// that is no record file, and leaves no output behind.
TEST_F(ConvboxTest, AnH265RecordConvertsToAviAndIsRefusedForMp4AsAFailedConversion)
{
    vault::testing::StreamShape h265;
    h265.h265 = true;
    const fs::path source = Recording("hevc.h264", h265);
    ui::testing::ManualTimerService timers;
    Open();
    Add({source});
    Click(CConvboxDlg::kStartButton);
    timers.advance(1000);
    // The AVI run shows that the record file itself is good, so the refusal further down can only
    // come from the chosen format.
    ASSERT_TRUE(WaitForStatus(0, "OK")) << Status(0).toStdString();
    EXPECT_EQ(Probe(Day() / "hevc.avi"), "50");
    EXPECT_TRUE(Decodes(Day() / "hevc.avi"));
    timers.advance(1000);
    ASSERT_FALSE(dlg->Running());

    ui::ComboBox(dlg->getDlgItem(CConvboxDlg::kFormat)).setCurSel(ConvboxOutput::kMp4);
    // The same path would not be listed twice, so a copy in another folder gives the second row
    // while keeping the name hevc.
    const fs::path again = m_root / "src" / "again" / "hevc.h264";
    fs::create_directories(again.parent_path());
    fs::copy_file(source, again);
    Add({again});
    Click(CConvboxDlg::kStartButton);
    timers.advance(1000);
    const QString failed = CLanguage2::instance()->TranslatePublicString(100018);
    ASSERT_TRUE(WaitForStatus(1, failed)) << Status(1).toStdString();
    // If both codes had the same text, the wait above could not tell a failed conversion from a
    // file that is no record file.
    EXPECT_NE(failed, CLanguage2::instance()->TranslatePublicString(100019));
    // A failed conversion has to give its slot back as a finished one does, or six failures would
    // block the run.
    EXPECT_EQ(Busy(), 0);
    EXPECT_FALSE(fs::exists(Day("MP4") / "hevc.mp4"));
}

TEST_F(ConvboxTest, SixStartInTheFirstSixTicksAndTheSeventhWhenASlotFrees)
{
    const fs::path source = Recording("one.h264");
    std::vector<fs::path> files;
    for (int i = 0; i < 7; ++i) {
        files.push_back(m_root / "src" / ("copy" + std::to_string(i) + ".h264"));
        fs::copy_file(source, files.back());
    }
    ui::testing::ManualTimerService timers;
    Open();
    Add(files);
    EXPECT_EQ(List().getItemCount(), 7);
    Click(CConvboxDlg::kStartButton);
    for (int tick = 1; tick <= 6; ++tick) {
        timers.advance(1000);  // the clips' results stay queued
        EXPECT_EQ(Busy(), tick);
    }
    // All six slots are taken, so this tick starts nothing and the next row stays 6, the seventh
    // file.
    timers.advance(1000);
    EXPECT_EQ(dlg->NextRow(), 6);
    // Pumping handles the queued results, which frees at least one slot; only then can the next
    // tick start row 6 and move the next row to 7.
    ASSERT_TRUE(pumpUntil([&] { return Busy() < 6; }, kWait_ms));
    timers.advance(1000);
    EXPECT_EQ(dlg->NextRow(), 7);
    ASSERT_TRUE(pumpUntil([&] { return Busy() == 0; }, kWait_ms));
    for (int row = 0; row < 7; ++row)
        EXPECT_EQ(Status(row), "OK") << row;
    // Seven entries for seven files: each has its own output, and nothing else is left in the
    // folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(Day()), fs::directory_iterator()), 7);
}

TEST_F(ConvboxTest, DeletingAConvertedRowStopsItsClipAndTheRowsBehindKeepTheirSlots)
{
    std::vector<fs::path> files;
    for (const char* name : {"a.h264", "b.h264", "c.h264"})
        files.push_back(Recording(name));
    ui::testing::ManualTimerService timers;
    Open();
    Add(files);
    Click(CConvboxDlg::kStartButton);
    // Three ticks at 1000 ms put rows 0, 1 and 2 into slots 0, 1 and 2, and the next row is 3.
    timers.advance(3000);
    ASSERT_EQ(Busy(), 3);
    const std::intptr_t third = dlg->Slots()[2].clip;
    List().setItemState(1, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
    Click(CConvboxDlg::kDeleteButton);
    EXPECT_EQ(List().getItemCount(), 2);
    EXPECT_EQ(Busy(), 2);
    EXPECT_EQ(dlg->Slots()[1].clip, 0);
    // Slot 2 keeps its clip and only its row number falls from 2 to 1. The next row falls from 3
    // to 2 likewise; left at 3, it would pass over a file added afterwards.
    EXPECT_EQ(dlg->Slots()[2].clip, third);
    EXPECT_EQ(dlg->Slots()[2].row, 1);
    EXPECT_EQ(dlg->NextRow(), 2);
    ASSERT_TRUE(pumpUntil([&] { return Busy() == 0; }, kWait_ms));
    EXPECT_EQ(Status(0), "OK");
    EXPECT_EQ(Status(1), "OK");
    // One choice lands in reverse order: c, b, a; b went.
    EXPECT_EQ(List().getItemText(0, 0).toStdString(), files[2].string());
    EXPECT_EQ(List().getItemText(1, 0).toStdString(), files[0].string());
}

TEST_F(ConvboxTest, FailuresShowTheLibraryTextOfTheirCode)
{
    const fs::path missing = m_root / "src" / "missing.h264";
    const fs::path corrupt = m_root / "src" / "corrupt.h264";
    fs::create_directories(corrupt.parent_path());
    std::ofstream(corrupt) << std::string(4096, 'x');
    const fs::path good = Recording("good.h264");
    ui::testing::ManualTimerService timers;
    Open();
    Add({missing, corrupt});
    Click(CConvboxDlg::kStartButton);
    // Two ticks start both files. No third tick follows, so the run is still on when the good file
    // is added below.
    timers.advance(2000);
    CLanguage2& lang = *CLanguage2::instance();
    // One choice lands in reverse order: the corrupt file first.
    EXPECT_TRUE(WaitForStatus(0, lang.TranslatePublicString(100019))) << Status(0).toStdString();
    EXPECT_TRUE(WaitForStatus(1, lang.TranslatePublicString(100017))) << Status(1).toStdString();

    // An output folder that is a file: the output cannot be made.
    std::ofstream(m_root / "not-a-folder") << "x";
    dlg->setDlgItemText(CConvboxDlg::kOutputFolder, QString::fromStdString((m_root / "not-a-folder").string()));
    Add({good});
    // Start is not clicked again, since that would stop the run. The first tick starts row 2 with
    // the folder just typed, and since the recording is good, the failure comes from the output
    // side.
    timers.advance(2000);
    EXPECT_TRUE(WaitForStatus(2, lang.TranslatePublicString(100016))) << Status(2).toStdString();
}

// The status column shows every status whole, in each language; the file
// name column gives the room, so the two keep their 780 pixels.
TEST_F(ConvboxTest, TheStatusColumnHoldsTheLongestStatus)
{
    CLanguage2& lang = *CLanguage2::instance();
    for (const std::uint32_t langId : {2052u, 1033u}) {
        // The language is set before Open, so that the dialog is built with it.
        ASSERT_TRUE(lang.SetLang(langId));
        Open();
        const ui::ListCtrl list = List();
        for (const int text : {100015, 100016, 100017, 100018, 100019})
            EXPECT_GE(list.getColumnWidth(1),
                      list.getStringWidth(lang.TranslatePublicString(text)) + ui::ListCtrl::kCellMargins)
                << langId << " " << text;
        // The sum is fixed, so a wider status column has to take its extra pixels from the file
        // name column.
        EXPECT_EQ(list.getColumnWidth(0) + list.getColumnWidth(1), 780) << langId;
        dlg.reset();
    }
    // The language object is shared by the whole program, so the default is put back for the tests
    // that follow.
    lang.SetLang(CLanguage2::kDefaultLang);
}

TEST_F(ConvboxTest, SameNamedSourcesGetTwoOutputsAndAFileIsListedOnce)
{
    const fs::path first = Recording("same.h264");
    const fs::path second = m_root / "src" / "other" / "same.h264";
    fs::create_directories(second.parent_path());
    fs::copy_file(first, second);
    ui::testing::ManualTimerService timers;
    Open();
    // The repeated path is dropped and the remaining two are reversed, which gives second, then
    // first.
    Add({first, second, first});
    ASSERT_EQ(List().getItemCount(), 2);
    EXPECT_EQ(List().getItemText(0, 0).toStdString(), second.string());  // one choice lands in reverse order
    Click(CConvboxDlg::kStartButton);
    timers.advance(2000);
    ASSERT_TRUE(pumpUntil([&] { return Status(0) == "OK" && Status(1) == "OK"; }, kWait_ms));
    EXPECT_EQ(Probe(Day() / "same.avi"), "50");
    // Both rows start before any result is pumped, and each must still get a path of its own; the
    // second one started takes (2).
    EXPECT_EQ(Probe(Day() / "same(2).avi"), "50");
}

TEST_F(ConvboxTest, StopPausesAndStartContinuesAndClosingStopsEverythingAndKeepsTheFolder)
{
    const fs::path a = Recording("a.h264");
    ui::testing::ManualTimerService timers;
    Open();
    Add({a});
    Click(CConvboxDlg::kStartButton);
    timers.advance(1000);
    // The clip's handle is kept to compare after the pause: the same value in the same slot shows
    // that the conversion was resumed, while a restart would have opened another clip.
    const std::intptr_t clip = dlg->Slots()[0].clip;
    ASSERT_NE(clip, 0);
    Click(CConvboxDlg::kStartButton);  // stop: paused
    EXPECT_FALSE(dlg->Running());
    EXPECT_EQ(dlg->getDlgItemText(CConvboxDlg::kStartButton), tr(CConvboxDlg::kTextStart));
    EXPECT_FALSE(timers.isRunning(dlg->handle(), CConvboxDlg::kStartTimer));
    Click(CConvboxDlg::kStartButton);  // continued, not restarted
    EXPECT_EQ(dlg->Slots()[0].clip, clip);
    ASSERT_TRUE(WaitForStatus(0, "OK"));

    const fs::path other = m_root / "elsewhere";
    dlg->setDlgItemText(CConvboxDlg::kOutputFolder, QString::fromStdString(other.string()));
    Add({Recording("b.h264")});
    // The run is still on after the first file, so this tick starts b.h264 and OnClose comes while
    // its slot is in use.
    timers.advance(1000);
    dlg->OnClose();
    // The folder is read back from config.ini, not from the dialog, so this shows that closing
    // wrote the typed text over the value from SetUp.
    EXPECT_EQ(GetPrivateProfileString("Convbox", "OutPath", "", m_root / "home" / "Data" / "config.ini"),
              other.string());
}

}  // namespace
