// The names Devlink exports: the shared library's dynamic symbols hold the
// interface's names (and no longer the old spelling of the record server
// export), and a C program linked against the library reaches a door
// station through them.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "control/tests/DoorExportsFromC.h"
#include "devlink/devlink.h"
#include "sim/SimDoorStation.h"
#include "sim/SimServer.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;

// The functions a shared library exports, by `nm -D`.
std::set<std::string> ExportedFunctions(const std::string& library)
{
    const fs::path out = fs::temp_directory_path() / ("devlink_nm_" + std::to_string(::getpid()) + ".txt");
    tarvo::testsupport::Redirect redirect;
    redirect.out = out;
    EXPECT_EQ(tarvo::testsupport::RunProgram({"nm", "-D", "--defined-only", library}, redirect), 0);
    std::istringstream lines(tarvo::testsupport::ReadText(out));
    fs::remove(out);
    std::set<std::string> names;
    for (std::string address, kind, name; lines >> address >> kind >> name;)
        if (kind == "T")
            names.insert(name);
    return names;
}

TEST(DevlinkExports, DoorExportsCarryTheInterfaceNames)
{
    const std::set<std::string> names = ExportedFunctions(DEVLINK_LIBRARY);
    for (const char* name : {"DURED_ClientDRXOpenDoor", "DURED_ClientDRXCloseDoor", "DURED_ClientDRXHoldDoor",
                             "DURED_ClientDRXKeepDoorOpen", "DURED_ClientSetDRXRecordServerUrl",
                             "DURED_StartDRXHeartBeat", "DURED_StopDRXHeartBeat", "DURED_GetDRXHeartBeatState"})
        EXPECT_EQ(names.count(name), 1u) << name;
    EXPECT_EQ(names.count("DURED_SetDRXRecordServerUrl"), 0u);
}

TEST(DevlinkExports, CProgramReachesADoorStationThroughThem)
{
    DURED_Startup(0, 0, nullptr, 0);
    devsim::SimDoorStation station;
    devsim::SimServer server{station};
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(SetRecordServerFromC("127.0.0.1", server.Port()), 1);
    EXPECT_EQ(station.State().recordServer, (std::vector<std::string>{"user", "word", "10.0.0.5", "8080", "", ""}));
    EXPECT_EQ(OpenDoorFromC("127.0.0.1", server.Port(), "door"), DOOR_OK);
    EXPECT_EQ(station.State().openedDoors, std::vector<int>{1});
    DURED_Cleanup();
}

}  // namespace
