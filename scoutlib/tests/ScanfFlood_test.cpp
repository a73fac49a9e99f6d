// A flood of 100,000 replies within a second while the dialog searches:
// the dialog keeps answering its messages, its queue never holds more than
// its capacity, and every device of the flood is listed once.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "scoutlib/tests/ScanfTestSupport.h"
#include "sim/SimSearchResponder.h"
#include "ui/Dispatcher.h"

namespace {

using namespace scoutlib::testing;
using ui::testing::pumpUntil;

constexpr int kDatagrams = 100000;
constexpr int kDevices = 256;
constexpr auto kFloodTime = std::chrono::seconds(1);

// Sends the flood from 127.0.0.7 to the searching socket, in ten even
// slices of the second: 256 devices of that address, over and over.
void Flood(std::uint16_t port)
{
    std::vector<std::vector<std::uint8_t>> replies;
    for (int i = 0; i < kDevices; ++i) {
        devsim::SimSearchDevice device{.address = "127.0.0.7", .mac = {2, 0, 0, 7, 0, std::uint8_t(i)}};
        replies.push_back(devsim::SimSearchResponder::ReplyBytes(device));
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.7", &local.sin_addr);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    const auto start = std::chrono::steady_clock::now();
    constexpr int kSlices = 10;
    for (int slice = 0; slice < kSlices; ++slice) {
        for (int i = 0; i < kDatagrams / kSlices; ++i) {
            const auto& r = replies[std::size_t(i % kDevices)];
            ::sendto(fd, r.data(), r.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
        std::this_thread::sleep_until(start + kFloodTime * (slice + 1) / kSlices);
    }
    ::close(fd);
}

TEST(ScanfFlood, TheDialogStaysResponsiveAndItsQueueBounded)
{
    registerScoutlibDialogs();
    SearchHome home;
    devsim::SimSearchResponder responder;
    ASSERT_TRUE(responder.Start());
    responder.AddDevice({.address = "127.0.0.6", .mac = {2, 0, 0, 6, 0, 0}});
    home.WriteConfig(responder.Port());
    Host host;
    CVQ_ScanfDlg dlg(host.handle());
    ASSERT_TRUE(dlg.createModeless());
    Click(dlg, CVQ_ScanfDlg::IDC_SEARCH);
    ASSERT_TRUE(pumpUntil([&] { return dlg.List().getItemCount() == 1; }, kWait_ms));
    const std::uint16_t searchPort = responder.Requests().at(0).sourcePort;

    std::atomic<bool> flooding{true};
    std::atomic<int> answered{0}, unanswered{0};
    std::atomic<bool> asking{true};
    std::thread flood([&] {
        Flood(searchPort);
        flooding = false;
    });
    // Another thread asks the dialog something all along the flood; each
    // question must be answered (the layer gives up after 5 s).
    std::thread asker([&] {
        const ui::WindowHandle h = dlg.handle();
        do {
            ui::LResult length = 0;
            if (ui::sendTimeout(h, ui::WM_GETTEXTLENGTH, 0, 0, &length) && length > 0)
                ++answered;
            else
                ++unanswered;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (flooding);
        asking = false;
    });
    EXPECT_TRUE(pumpUntil([&] { return !flooding; }, 60000));
    // The asker may be waiting on the GUI thread: serve it until it ends.
    EXPECT_TRUE(ui::waitServingSends([&] { return !asking; }, kWait_ms));
    asker.join();
    flood.join();

    EXPECT_TRUE(pumpUntil([&] { return dlg.List().getItemCount() == kDevices + 1; }, kWait_ms))
        << dlg.List().getItemCount() << " rows";
    EXPECT_EQ(unanswered, 0);
    EXPECT_GT(answered, 0);
    EXPECT_LE(dlg.Queue().HighWater(), SearchRecordQueue::kCapacity);
    dlg.destroyWindow();
}

}  // namespace
