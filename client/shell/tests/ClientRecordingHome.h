#pragma once
// A home for the real tarvo-client that records: three simulated cameras in
// the live layout, the first recorded by a schedule of every quarter hour,
// record drive C (a folder of the test) with a day of 2006, and local
// settings that keep a given reserve free, with no mail; and the record
// files it writes there.

#include "client/shell/tests/ClientProcess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "client/shell/LocalCfgRecord.h"
#include "devicemodel/ScheduleList.h"
#include "paths/Paths.h"
#include "store/ClientDatabases.h"
#include "store/StoreSettings.h"

namespace client::testing {

class ClientRecordingTest : public ClientProcessTest {
protected:
    void TearDown() override
    {
        ClientProcessTest::TearDown();
        ::unsetenv("TARVO_HOME");
    }

    fs::path DriveC() const { return Home().parent_path() / "driveC"; }
    fs::path OldDay() const { return DriveC() / "Record" / "Normal" / "2006-05-12"; }

    // `reservedGiB` kept free on drive C, RecProc_Full `recProcFull`.
    void MakeRecordingHome(int reservedGiB, int recProcFull)
    {
        tarvo::testsupport::ClientHomeSetup setup;
        setup.autoLogin = true;
        setup.liveLayout = true;
        StartCameras(setup);
        MakeHome(setup);

        ::setenv("TARVO_HOME", Home().c_str(), 1);
        ASSERT_TRUE(tarvo::paths::SetRecordDriveRoot('C', DriveC()));
        fs::create_directories(OldDay());
        fs::resize_file((std::ofstream(OldDay() / "old.h264"), OldDay() / "old.h264"), 1 << 20);

        const tarvo::store::StoreSettings before = tarvo::store::GetStoreSettings();
        tarvo::store::StoreSettings settings;
        settings.homeDir = Home().string();
        tarvo::store::SetStoreSettings(settings);
        ASSERT_TRUE(tarvo::store::OpenClientDatabases().Opened());
        client::LocalCfgRecord cfg;
        client::LoadLocalConfig(tarvo::store::SystemDatabase(), cfg);
        cfg.RecDrive = u"C";
        cfg.DriveReserved = reservedGiB;
        cfg.RecProc_Full = recProcFull;
        cfg.EnableSMTP = 0;
        EXPECT_TRUE(client::SaveLocalConfig(tarvo::store::SystemDatabase(), cfg));
        devicemodel::ScheduleList schedules;
        devicemodel::WeekScheduleRecord always;
        always.ID = 1;
        always.Name = u"always";
        for (auto& day : always.cells) day.fill(devicemodel::WeekScheduleRecord::kRecord);
        schedules.Records().push_back(always);
        EXPECT_EQ(schedules.Save(tarvo::store::SystemDatabase()), 1);
        EXPECT_TRUE(tarvo::store::ExecuteSql(
            tarvo::store::SystemDatabase(),
            "UPDATE [Device] SET [RecScheduleID] = 1 WHERE [ID] = (SELECT MIN([ID]) FROM [Device])", {}));
        tarvo::store::CloseDatabases();
        tarvo::store::SetStoreSettings(before);
    }

    // The record files below drive C of days other than the old one, in
    // the order of their names (their start times).
    std::vector<fs::path> NewRecordFiles() const
    {
        std::vector<fs::path> files;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(DriveC() / "Record", ec); !ec && it != fs::end(it);
             it.increment(ec))
            if (it->is_regular_file() && it->path().extension() == ".h264" && it->path().parent_path() != OldDay())
                files.push_back(it->path());
        std::sort(files.begin(), files.end());
        return files;
    }
    // True while a writer holds the file locked (a recording in progress).
    static bool BeingRecorded(const fs::path& file)
    {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return locked;
    }
};

}  // namespace client::testing
