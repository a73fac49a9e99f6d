// The disk check with real camera objects recording a simulated camera's
// stream: when the record drive runs full, recording moves to the next
// drive with room and every recording starts a new file there; the file
// being written is never recycled.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "client/shell/tests/HousekeepingDoubles.h"
#include "client/shell/tests/ShellTestHome.h"
#include "devicemodel/DeviceEventCallback.h"
#include "devicemodel/tests/FakeDevlink.h"
#include "rtspserver/H264TestFile.h"
#include "sim/SimCamera.h"
#include "sim/SimServer.h"
#include "store/CommonHelpers.h"
#include "support/WaitFor.h"

namespace client {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using tarvo::testsupport::WaitFor;

// Two cameras play the same simulated stream, while free space comes from `space` and recordings
// start through `frame.record`. A test sets the free bytes per drive, calls CheckRecordDisk and
// then looks at the calls the frame noted and at the files on the disk.
class DiskCheckRecording : public testing::ShellTestHome {
protected:
    // One MiB in bytes; shifted left by 10 it makes a GiB, so `5 * (kFreeMiB << 10)` is 5 GiB.
    static constexpr std::int64_t kFreeMiB = std::int64_t(1) << 20;

    void SetUp() override
    {
        ShellTestHome::SetUp();
        rtspserver::H264TestFile file;
        file.width = 176;
        file.height = 144;
        file.seconds = 2;
        ASSERT_TRUE(file.Write(m_root / "cam.h264"));
        auto stream = devsim::SimRtspStream::Load((m_root / "cam.h264").string(), {});
        ASSERT_TRUE(stream);
        sim.SetRtspStream(stream);
        ASSERT_TRUE(server.Start());

        DURED_SetWaitTime(2, -1, 2);
        DURED_Startup(0, 0, &devicemodel::DeviceEventCallback, 0);
        devicemodel::DeviceServices services;
        services.frame = &mainFrame;
        devicemodel::SetDeviceServices(services);
        // Both cameras have the same address and port and differ by ID alone, which also goes into
        // the names of their files. The tests record with 110; 120 stays idle to show that a drive
        // change starts no camera that was not recording.
        for (uint32_t id : {110u, 120u}) {
            auto* camera = new devicemodel::CIPCamera();
            camera->SetID(id);
            camera->SetHost(u"127.0.0.1");
            camera->SetRtspPort(server.Port());
            camera->SetChannelNum(1);
            camera->SetProtocol(TRANSPORT_RTSP_TCP);
            devices.Register(camera);
        }

        LocalCfgRecord cfg;
        cfg.RecDrive = u"CD";
        // A reserve of 1 GiB: the 500 MiB the first test leaves on C is below it, the 5 GiB on D
        // well above.
        cfg.DriveReserved = 1;
        settings.Replace(cfg);
        FrameHousekeeping::Options options;
        options.clock = &clock;
        options.space = &space;
        housekeeping = std::make_unique<FrameHousekeeping>(
            FrameHousekeeping::Parts{devices, schedules, settings, mails}, frame.Services(), options);
        housekeeping->SetRecordDrive('C');
        // The panes' record routine: a new file on the current record drive.
        frame.record = [this](devicemodel::CIDevice* device, int on) {
            if (!on) {
                device->StopRecord();
                return;
            }
            // The counter goes up at each start and not at a stop, so a restart gets a new name:
            // cam110_1 first, cam110_2 after the move. The tests build the paths they expect from
            // it.
            const std::string name = "cam" + std::to_string(device->GetID()) + "_" + std::to_string(++files) + ".h264";
            // The drive is read when a recording starts, not when the hook is set, so a restart
            // after the check has changed drives lands on the new one. The day in the path has to
            // match the one the tests pass to Day().
            const std::u16string path = std::u16string(1, housekeeping->RecordDrive()) +
                                        u":\\Record\\Manual\\2026-05-12\\" + std::u16string(name.begin(), name.end());
            device->StartRecord(path.c_str(), 0);
        };
    }
    void Update(const std::function<void(LocalCfgRecord&)>& change)
    {
        // The change is made on a copy and takes effect with Replace.
        LocalCfgRecord cfg = settings.Snapshot();
        change(cfg);
        settings.Replace(cfg);
    }
    void TearDown() override
    {
        // Taken down in the reverse order of use: the housekeeping works on the devices, the
        // devices stream from the server, and both need Devlink, which is cleaned up after them.
        // The temporary home goes last, once no recording writes into it.
        housekeeping.reset();
        devices.FreeDevices();
        server.Stop();
        devicemodel::SetDeviceServices({});
        DURED_Cleanup();
        ShellTestHome::TearDown();
    }
    // The record file grows.
    static bool Grows(const fs::path& file)
    {
        return WaitFor(
            [&] {
                std::error_code ec;
                // On an error file_size returns the largest value of its type, which would pass
                // the size test; `!ec` keeps a file that does not exist yet from counting as
                // grown.
                return fs::file_size(file, ec) > 4096 && !ec;
            },
            15000);
    }

    devsim::SimCamera sim;
    // Declared after `sim`, which it serves, so it is also destroyed before it.
    devsim::SimServer server{sim};
    devicemodel::testing::RecordingFrame mainFrame;
    devicemodel::DeviceMap devices{tarvo::store::ConnectionHandle(), {}};
    devicemodel::ScheduleList schedules;
    LocalSettings settings;
    MailQueue mails;
    testing::FakeDiskSpace space;
    testing::RecordingHousekeepingFrame frame;
    std::unique_ptr<FrameHousekeeping> housekeeping;
    int files = 0;
};

TEST_F(DiskCheckRecording, RecordingMovesToTheNextDriveWithRoom)
{
    devicemodel::CIDevice* recording = devices.Find(110);
    frame.RecordDevice(recording, 1, 0, 0);
    ASSERT_NE(recording->IsRecording(), 0);
    const fs::path onC = Day('C', "Manual", "2026-05-12") / "cam110_1.h264";
    // Waiting for data makes sure the recording is really writing; the in-use result below would
    // otherwise prove nothing.
    ASSERT_TRUE(Grows(onC));
    EXPECT_EQ(tarvo::store::DeleteFileUnlessLocked(onC.string()), tarvo::store::DeleteFileResult::kInUse);

    space.free = {{'C', 500 * kFreeMiB}, {'D', 5 * (kFreeMiB << 10)}};
    // Forgets the start made above, so that the list compared below holds just the stop and
    // restart of the move.
    frame.calls.clear();
    // No disk worker is set in the options, so the drives are looked at and the outcome applied
    // before the call returns.
    housekeeping->CheckRecordDisk();
    EXPECT_EQ(housekeeping->RecordDrive(), 'D');
    EXPECT_EQ(frame.Calls("record"), (Strings{"record 110 0 0 0", "record 110 1 0 0"})) << "120 does not record";
    EXPECT_NE(recording->IsRecording(), 0);
    EXPECT_TRUE(Grows(Day('D', "Manual", "2026-05-12") / "cam110_2.h264"));
    EXPECT_EQ(devices.Find(120)->IsRecording(), 0);

    // The file on C is closed: a recycling run may take it now.
    EXPECT_EQ(tarvo::store::DeleteFileUnlessLocked(onC.string()), tarvo::store::DeleteFileResult::kDeleted);
    frame.calls.clear();
    // 4 GiB is less than before but still above the 1 GiB reserve, so the recording must be left
    // alone.
    space.free['D'] = 4 * (kFreeMiB << 10);
    housekeeping->CheckRecordDisk();
    EXPECT_TRUE(frame.Calls("record").empty()) << "room on D: nothing moves";
    frame.RecordDevice(recording, 0, 0, 0);
}

// With no reserve kept (DriveReserved 0): a drive without the room a
// recording needs, or one on which a recording failed a write, is full
// all the same; recording moves to the next drive with room, the failed
// recording with it.
TEST_F(DiskCheckRecording, AFullDriveHandsOverToTheNextOneWithoutAReserve)
{
    struct Case {
        const char* what;
        std::int64_t freeOnC;
        bool writeFailed;
    };
    // The first two rows fail on space alone, the second by a single MiB. The third leaves 2 GiB
    // free, so nothing but the reported write failure can make the recording move.
    const Case cases[] = {
        {"nothing left", 0, false},
        {"less than a restart needs", (FrameHousekeeping::kRecordRoomMiB - 1) * kFreeMiB, false},
        {"a write failed", 2 * (kFreeMiB << 10), true},
    };
    Update([](LocalCfgRecord& cfg) { cfg.DriveReserved = 0; });
    devicemodel::CIDevice* recording = devices.Find(110);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The round before ended on D.
        housekeeping->SetRecordDrive('C');
        space.free = {{'C', 3 * (kFreeMiB << 10)}, {'D', 3 * (kFreeMiB << 10)}};
        frame.RecordDevice(recording, 1, 0, 0);
        ASSERT_NE(recording->IsRecording(), 0);
        // The counter runs on through the rounds, with one start on C and one on D in each: files
        // 1 and 2, then 3 and 4, then 5 and 6. Its current value therefore names the newest file.
        const fs::path onC = Day('C', "Manual", "2026-05-12") / ("cam110_" + std::to_string(files) + ".h264");
        ASSERT_TRUE(Grows(onC));
        // With 3 GiB free and no failure the check must stay on C; this shows that the move below
        // comes from the change made in between.
        housekeeping->CheckRecordDisk();
        ASSERT_EQ(housekeeping->RecordDrive(), 'C') << "room on C";

        space.free['C'] = c.freeOnC;
        if (c.writeFailed)
            housekeeping->OnRecordFailed(*recording, false);  // Devlink's RECORD_FAILED
        housekeeping->CheckRecordDisk();
        EXPECT_EQ(housekeeping->RecordDrive(), 'D');
        EXPECT_NE(recording->IsRecording(), 0);
        // The restart on D also clears the failure noted for the camera, in the round where one
        // was reported.
        EXPECT_FALSE(housekeeping->RecordingFailed(110));
        EXPECT_TRUE(Grows(Day('D', "Manual", "2026-05-12") / ("cam110_" + std::to_string(files) + ".h264")));
        // Stops the camera so that the next round can start it afresh on C.
        frame.RecordDevice(recording, 0, 0, 0);
    }
}

}  // namespace
}  // namespace client
