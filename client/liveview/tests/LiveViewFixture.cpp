/*
 * Implements the doubles and the fixture behind the live-view tests. Device operations only set
 * flags and counters that a test reads back, with no connection made. The frame looks up devices
 * and groups in maps, logs message ids and holds device commands until RunCommands is called. The
 * fixture gives each test its own home folder and a pane set built on the frame, and takes them
 * down in the order their pointers require.
 */
#include "client/liveview/tests/LiveViewFixture.h"

#include <unistd.h>

#include <cstdlib>

#include "devlink/devlink.h"
#include "lang/CLanguage2.h"
#include "toolkit/Skin.h"

void registerClientDialogs();

namespace client::testing {

FakeDevice::FakeDevice(uint32_t id, const std::u16string& name, int32_t type)
{
    // Channel, IP camera and DVS types are kept; any other type becomes an IP camera.
    SetType(type == devicemodel::kDeviceChannel || type == devicemodel::kDeviceIpCamera || type == devicemodel::kDeviceDvs ? type : devicemodel::kDeviceIpCamera);
    SetID(id);
    SetName(name.c_str());
    SetHost(u"127.0.0.1");
    SetRtspPort(554);
    SetChannelNum(1);
}

intptr_t FakeDevice::StartView(uint32_t surface, int32_t streamChoice)
{
    // The call is counted and the window stored even when the start is set to fail.
    ++starts;
    window = surface;
    if (failStart) {
        state = devicemodel::kClientLost;
        return 0;
    }
    viewing = 1;
    // The mapping is inverted: a nonzero choice gives stream 0, and zero gives stream 1.
    stream = streamChoice ? 0 : 1;
    return 1;
}

int32_t FakeDevice::StopView()
{
    ++stops;
    viewing = 0;
    window = 0;
    return 1;
}

int32_t FakeDevice::SetLiveWindow(uint32_t surface)
{
    window = surface;
    return 1;
}

int32_t FakeDevice::StartRecord(const char16_t* path, int32_t seconds)
{
    recordPath = path;
    recordSeconds = seconds;
    recording = 1;
    return 1;
}

int32_t FakeDevice::StopRecord()
{
    recording = 0;
    return 1;
}

int32_t FakeDevice::CapturePicture(const char16_t* path)
{
    ++pictures;
    picturePath = path;
    // The call is counted either way, but reports success only while viewing.
    return viewing;
}

int32_t FakeDevice::PlayAudio(int32_t on)
{
    audio = on;
    return 1;
}

int32_t FakeDevice::Talk(int32_t on)
{
    talk = on;
    return 1;
}

int32_t FakeDevice::GetClientParam(StreamInfo* info)
{
    if (!viewing || !pictureHeight)
        return 0;
    info->width = pictureWidth;
    info->height = pictureHeight;
    return 1;
}

void FakeDevice::SetLocalRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    localRect[0] = left;
    localRect[1] = top;
    localRect[2] = right;
    localRect[3] = bottom;
}

void FakeDevice::ShowLocalRect(int32_t on) { localShown = on; }

// With failStart set the state is reported even though nothing is viewing; otherwise the lost
// state set by StartView would read as none.
devicemodel::ClientState FakeDevice::GetClientState(int32_t) { return viewing || failStart ? state : devicemodel::kClientNone; }

int32_t FakeDevice::StopSession(int32_t)
{
    ++sessionsStopped;
    return 1;
}

devicemodel::CIDevice* FakeFrame::FindDevice(uint32_t id) const
{
    const auto it = devices.find(id);
    return it == devices.end() ? nullptr : it->second.get();
}

bool FakeFrame::CheckRight(uint32_t right, bool showMessage)
{
    // One shared bit is enough when several rights are asked for.
    if (rights & right)
        return true;
    if (showMessage)
        messages.push_back(191);
    return false;
}

int FakeFrame::RunCommands()
{
    int ran = 0;
    while (!commands.empty()) {
        // Taken out of the list before it runs, because the work may append commands, which can
        // reallocate the vector.
        const std::function<void()> work = std::move(commands.front());
        commands.erase(commands.begin());
        work();
        ++ran;
    }
    return ran;
}

devicemodel::GroupSlot* FakeFrame::Slot(int32_t paneIndex, int32_t slot)
{
    const auto it = groups.find({paneIndex, slot});
    return it == groups.end() ? nullptr : &it->second;
}

void LiveViewTest::SetUp()
{
    // Runs once per process, at the first test's SetUp.
    static const bool registered = [] {
        registerClientDialogs();
        CLanguage2::instance()->SetInitLang(6);
        SetSkin(2052);
        return true;
    }();
    (void)registered;
    // Process id and test name keep parallel runs apart; leftovers of the same name are removed
    // first.
    home = std::filesystem::temp_directory_path() /
           ("liveview_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    ::setenv("TARVO_HOME", home.c_str(), 1);
    set = std::make_unique<CVideoPaneSet>(frame);
}

void LiveViewTest::TearDown()
{
    // The panes go first, as their players hold plain pointers to devices the frame owns.
    set.reset();
    frame.devices.clear();
    ::unsetenv("TARVO_HOME");
    std::filesystem::remove_all(home);
}

void LiveViewTest::MakePanes(int count)
{
    std::vector<MonitorRecord> records;
    // Ids start at 1 and each monitor begins where the last ends: the second spans x 800 to 1600.
    for (int i = 0; i < count; ++i)
        records.push_back({i + 1, i * 800, 0, (i + 1) * 800, 600});
    ASSERT_EQ(set->CreatePanes(count, records.data()), 1);
    // Panes without a host are made hidden; the frame shows them in theirs.
    for (int i = 0; i < count; ++i)
        if (CVideoPane* pane = set->Pane(i))
            pane->showWindow(ui::SW_SHOW);
}

FakeDevice& LiveViewTest::AddDevice(uint32_t id, const std::u16string& name, int32_t type)
{
    auto device = std::make_unique<FakeDevice>(id, name, type);
    FakeDevice& ref = *device;
    // Reusing an id destroys the earlier device, and references to it dangle.
    frame.devices[id] = std::move(device);
    return ref;
}

}  // namespace client::testing
