#pragma once
// The real tarvo-client as a child process of a test, on a home made by
// make_client_home, with three simulated cameras of devsim when asked.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/ClientHome.h"
#include "support/PeerProcess.h"
#include "support/RunProgram.h"

namespace client::testing {

namespace fs = std::filesystem;
using tarvo::testsupport::PeerProcess;

class ClientProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = fs::temp_directory_path() / ("client_proc_" + std::to_string(getpid()) + "_" + info->name());
        m_run = fs::temp_directory_path() / ("cp" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::remove_all(m_run);
        fs::create_directories(m_root);
        fs::create_directories(m_run);
        fs::permissions(m_run, fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", m_run.c_str(), 1);
    }
    void TearDown() override
    {
        // What the Clients printed (a sanitizer's report among it) goes with
        // their folder: show it when the test failed.
        if (HasFailure())
            for (const auto& client : m_clients) std::cout << "tarvo-client printed:\n"
                                                           << client->Output() << '\n';
        m_clients.clear();
        m_devsim.reset();
        fs::remove_all(m_root);
        fs::remove_all(m_run);
    }

    fs::path Home() const { return m_root / "home"; }

    // Three simulated cameras; their addresses go into the home.
    void StartCameras(tarvo::testsupport::ClientHomeSetup& setup)
    {
        m_devsim = std::make_unique<PeerProcess>(
            std::vector<std::string>{DEVSIM_EXE, "--camera", "0", "--camera", "0", "--camera", "0"});
        ASSERT_TRUE(m_devsim->Started());
        ASSERT_TRUE(m_devsim->WaitForLine("ready")) << m_devsim->Output();
        std::istringstream lines(m_devsim->Output());
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("camera 127.0.0.1:", 0) != 0) continue;
            tarvo::testsupport::ClientHomeCamera camera;
            camera.host = "127.0.0.1";
            camera.rtspPort = camera.httpPort = std::stoi(line.substr(line.rfind(':') + 1));
            setup.cameras.push_back(camera);
        }
        ASSERT_EQ(setup.cameras.size(), 3u) << m_devsim->Output();
    }

    void MakeHome(tarvo::testsupport::ClientHomeSetup setup)
    {
        setup.home = Home();
        ASSERT_EQ(tarvo::testsupport::MakeClientHome(setup), "");
    }

    // Starts tarvo-client on the home with extra "NAME=value" variables.
    // `exe`: another copy of the program (its folder is the program folder).
    PeerProcess& StartClient(std::vector<std::string> env, const fs::path& exe = CLIENT_EXE)
    {
        env.push_back("TARVO_HOME=" + Home().string());
        env.push_back("XDG_RUNTIME_DIR=" + m_run.string());
        PeerProcess::Options options =
            PeerProcess::Options::LogTo(m_root / ("client" + std::to_string(m_clients.size()) + ".out"));
        options.env = std::move(env);
        options.cwd = m_root;  // a core dump lands in the test's folder
        m_clients.push_back(std::make_unique<PeerProcess>(std::vector<std::string>{exe.string()}, options));
        return *m_clients.back();
    }

#ifdef SILENT_SYSTEM_LIB
    // `env` with the stand-in for a hung drive or name server preloaded: it
    // holds the calls it is set up for while `gate` exists.
    static std::vector<std::string> WithSilentSystem(const fs::path& gate, std::vector<std::string> env)
    {
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.push_back("LD_PRELOAD=" SILENT_SYSTEM_LIB);
        env.push_back("TARVO_SILENT_GATE=" + gate.string());
        // Our library is preloaded before the sanitizer's.
        env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0");
        return env;
    }
#endif

    // Every line the Client wrote to its log.
    std::string LogText() const
    {
        std::string all;
        if (!fs::exists(Home() / "Log")) return all;
        for (const auto& entry : fs::directory_iterator(Home() / "Log")) {
            std::ifstream in(entry.path());
            std::ostringstream out;
            out << in.rdbuf();
            all += out.str();
        }
        return all;
    }

    // The stream devsim's cameras serve in a loop (DEVSIM_CAMERA_STREAM):
    // four seconds of moving pictures in D1 made by ffmpeg. For a suite's
    // set-up; RemoveCameraStream in its tear-down.
    static void MakeCameraStream()
    {
        s_cameraStream = fs::temp_directory_path() / ("client_stream_" + std::to_string(getpid()) + ".h264");
        ASSERT_EQ(tarvo::testsupport::RunProgram(
                      {"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=704x576:rate=25", "-t",
                       "4", "-c:v", "libx264", "-preset", "veryfast", "-g", "25", "-pix_fmt", "yuv420p", "-f", "h264",
                       s_cameraStream.string()}),
                  0);
        ::setenv("DEVSIM_CAMERA_STREAM", s_cameraStream.c_str(), 1);
    }
    static void RemoveCameraStream()
    {
        ::unsetenv("DEVSIM_CAMERA_STREAM");
        fs::remove(s_cameraStream);
    }

    static int Count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

private:
    static inline fs::path s_cameraStream;
    fs::path m_root;
    fs::path m_run;
    std::unique_ptr<PeerProcess> m_devsim;
    std::vector<std::unique_ptr<PeerProcess>> m_clients;
};

}  // namespace client::testing
