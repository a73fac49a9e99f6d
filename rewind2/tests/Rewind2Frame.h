#pragma once
// The fixture of Rewind2's offscreen window tests: a suite home with the
// system database (device "Camera 1" and a recorder that the device list
// leaves out), drive D, a record file of 3 s, and the frame of the program.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "devlink/devlink.h"
#include "lang/CLanguage2.h"
#include "playback/RewindSettings.h"
#include "playback/tests/PlayableRecord.h"
#include "playback/tests/RecordRoots.h"
#include "rewind2/windows/CMainFrame.h"
#include "rewind2/windows/CVQPlayerApp.h"
#include "store/AccessDb.h"
#include "store/StoreSchema.h"
#include "store/StoreSettings.h"
#include "toolkit/Skin.h"

void registerRewind2Dialogs();
void registerRewind2Resources();

namespace rewind2::testing {

// The suite of Rewind2's offscreen window tests: the program's dialogs,
// resources, language and skin, and devlink; after each test the frame and
// the databases are closed.
class Rewind2FrameSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        registerRewind2Dialogs();
        registerRewind2Resources();
        CLanguage2::instance()->SetInitLang(CVQPlayerApp::kProgramNumber, QStringLiteral("rewind2"));
        SetSkin(2052);
        DURED_Startup(0, 0, nullptr, 0);
    }
    static void TearDownTestSuite() { DURED_Cleanup(); }

    // Chinese texts, and the system database made in the home with these
    // statements run on it, then opened as the process's system connection.
    static void OpenSystemDatabase(const std::filesystem::path& home, const std::vector<const char*>& statements)
    {
        CLanguage2::instance()->SetLang(2052);
        tarvo::store::SetStoreSettings(tarvo::store::LoadStoreSettings());
        tarvo::store::ConnectionHandle db;
        ASSERT_EQ(tarvo::store::OpenDatabaseConnection(db, (home / "Data" / "system data.accdb").string(),
                                                       tarvo::store::GetStoreSettings().password,
                                                       &tarvo::store::StoreSchema::Get(
                                                           tarvo::store::StoreSchema::Kind::System)),
                  1);
        for (const char* statement : statements)
            ASSERT_EQ(tarvo::store::ExecuteSql(db, statement), 1);
        tarvo::store::CloseDatabaseConnection(db);
        ASSERT_EQ(tarvo::store::OpenSystemDatabase(), 1);
    }
    void TearDown() override
    {
        frame.reset();
        tarvo::store::CloseDatabases();
    }

    std::unique_ptr<CMainFrame> frame;
};

class Rewind2WindowsTest : public Rewind2FrameSuite {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenSystemDatabase(roots.Home(),
                                                   {"INSERT INTO [Device] (ID, Type, Name) VALUES (1, 0, 'Camera 1')",
                                                    "INSERT INTO [Device] (ID, Type, Name) VALUES (2, 1, 'Recorder')"}));
        playable = roots.Home() / "playable.h264";
        ASSERT_TRUE(playback::testing::WritePlayableRecord(playable, 3));
    }

    CMainFrame& MakeFrame(const std::string& commandLine = "\"rewind2\"")
    {
        frame = std::make_unique<CMainFrame>(settings, commandLine);
        EXPECT_TRUE(frame->Create(QStringLiteral("Rewind2")));
        frame->moveWindow(0, 0, 1280, 800);
        frame->showWindow(ui::SW_SHOW);
        frame->View().OnInitialUpdate(commandLine);
        frame->recalcLayout();
        return *frame;
    }
    QString Played(int player) { return frame->View().Player(player).m_path; }
    // The record file as a manual recording of channel 2 of "Camera 1" on
    // drive D, begun at `begin` and last written then, so that it lies in
    // one minute of one hour whenever the test runs.
    std::filesystem::path PutRecord(std::time_t begin) const
    {
        const std::filesystem::path folder =
            roots.Drive('D') / "Record" / "Manual" / playback::testing::DateFolderOf(begin);
        std::filesystem::create_directories(folder);
        const std::filesystem::path file =
            folder / ("Camera 1(10.0.0.5_554)_2_" + playback::testing::NameStampOf(begin) + ".h264");
        std::filesystem::copy_file(playable, file);
        playback::testing::SetLastWrite(file, begin);
        return file;
    }

    playback::testing::RecordRoots roots{"rewind2_windows"};
    playback::RewindSettings settings;
    std::filesystem::path playable;
};

}  // namespace rewind2::testing
