#pragma once
// The camera side of the media peer tests: a short H.264 clip (176x144,
// 2 s) written once per test program into a folder of its own, and a
// simulated camera on loopback that serves it over RTSP, with Devlink
// started for the test. Fixtures derive from it beside their test base.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "devicemodel/CIDevice.h"
#include "devicemodel/DeviceEventCallback.h"
#include "devlink/devlink.h"
#include "rtspserver/H264TestFile.h"
#include "sim/SimCamera.h"
#include "sim/SimRtspStream.h"
#include "sim/SimServer.h"

namespace devicemodel::testing {

class CameraPeer {
public:
    // For SetUpTestSuite: the clip in a fresh folder "<name>_<pid>" of the
    // temporary folder. RemoveClip, for TearDownTestSuite, removes it.
    static void WriteClip(const std::string& name)
    {
        s_root = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
        std::filesystem::create_directories(s_root);
        rtspserver::H264TestFile file;
        file.width = 176;
        file.height = 144;
        file.seconds = 2;
        ASSERT_TRUE(file.Write(s_root / "cam.h264"));
    }
    static void RemoveClip() { std::filesystem::remove_all(s_root); }
    // The clip's folder, for the files a test makes beside it.
    static const std::filesystem::path& ClipFolder() { return s_root; }

    // Starts Devlink and the camera serving the clip (under
    // ASSERT_NO_FATAL_FAILURE).
    void StartCamera()
    {
        DURED_SetWaitTime(2, -1, 2);
        DURED_Startup(0, 0, &DeviceEventCallback, 0);
        stream = devsim::SimRtspStream::Load((s_root / "cam.h264").string(), {});
        ASSERT_TRUE(stream);
        sim.SetRtspStream(stream);
        ASSERT_TRUE(server.Start());
    }
    void StopCamera()
    {
        server.Stop();
        DURED_Cleanup();
    }

    // Points a camera object at the simulated camera: ID 130, one channel,
    // RTSP over TCP.
    void PointAtCamera(CIDevice& camera) const
    {
        camera.SetID(130);
        camera.SetHost(u"127.0.0.1");
        camera.SetRtspPort(server.Port());
        camera.SetChannelNum(1);
        camera.SetProtocol(TRANSPORT_RTSP_TCP);
    }

    devsim::SimCamera sim;
    devsim::SimServer server{sim};
    std::shared_ptr<const devsim::SimRtspStream> stream;

private:
    static inline std::filesystem::path s_root;
};

}  // namespace devicemodel::testing
