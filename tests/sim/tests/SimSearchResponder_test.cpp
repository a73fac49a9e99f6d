/*
 * Runs the devsim program as a child process and looks for its cameras with the client's own
 * DeviceSearch. The child prints a line for each device with its port and then "ready"; the Devsim
 * helper collects these lines, and the tests take from them where to search and what the replies
 * must say. Stop ends the child and gives its exit code.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "discovery/DeviceSearch.h"
#include "net/LocalIPv4Addresses.h"
#include "support/WaitFor.h"

namespace {

using namespace tarvo::discovery;

// devsim with the given arguments; its output lines up to "ready".
struct Devsim {
    pid_t pid = -1;
    std::vector<std::string> lines;

    explicit Devsim(std::vector<const char*> args)
    {
        int out[2];
        if (pipe(out) != 0)
            return;
        // execv wants the program's name first and a null pointer last.
        args.insert(args.begin(), "devsim");
        args.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            execv(DEVSIM_PROGRAM, const_cast<char* const*>(args.data()));
            // _exit leaves out the exit handlers and the stdio buffers that the child copied from
            // the test.
            _exit(127);
        }
        // With the parent's write end still open, fgets would wait for ever on a child that ends
        // before "ready".
        close(out[1]);
        FILE* f = fdopen(out[0], "r");
        char line[128];
        while (std::fgets(line, sizeof line, f) && std::string(line) != "ready\n")
            lines.emplace_back(line);
        std::fclose(f);
    }
    int Stop()
    {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by the signal gives -1, so an expected 0 also proves that it handled
        // SIGTERM.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST(DevsimSearch, AnswersForEveryCameraOfTheRun)
{
    Devsim devsim({"--camera", "0", "--door", "0", "--camera", "0", "--search", "0"});
    ASSERT_EQ(devsim.lines.size(), 4u);
    unsigned cameras[2] = {};
    unsigned searchPort = 0;
    ASSERT_EQ(std::sscanf(devsim.lines[0].c_str(), "camera 127.0.0.1:%u", &cameras[0]), 1);
    ASSERT_EQ(std::sscanf(devsim.lines[2].c_str(), "camera 127.0.0.1:%u", &cameras[1]), 1);
    ASSERT_EQ(std::sscanf(devsim.lines[3].c_str(), "search 0.0.0.0:%u", &searchPort), 1) << devsim.lines[3];

    // Leaves loopback as the only local address, so the search does not depend on the machine's
    // network; the empty source set after the search ends this.
    tarvo::net::SetLocalIPv4AddressSource([] {
        return std::vector<tarvo::net::LocalIPv4Address>{{"lo", 0x7F000001, true}};
    });
    std::mutex lock;
    std::vector<SearchReply> replies;
    DeviceSearch::Options options;
    options.settings.port = static_cast<std::uint16_t>(searchPort);
    DeviceSearch search(options, [&](const SearchReply* reply) {
        std::lock_guard g(lock);
        if (reply)
            replies.push_back(*reply);
    });
    search.Search();
    EXPECT_TRUE(tarvo::testsupport::WaitFor(
        [&] {
            std::lock_guard g(lock);
            return replies.size() == 2;
        },
        20000));
    // The replies are read without the lock from here on, which relies on the search having ended
    // its callbacks.
    search.Stop();
    tarvo::net::SetLocalIPv4AddressSource({});

    ASSERT_EQ(replies.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(FieldText(replies[i].deviceKind), "IPCAMERA");
        EXPECT_EQ(FieldText(replies[i].address), "127.0.0.1");
        EXPECT_EQ(FieldText(replies[i].name), "Camera" + std::to_string(i + 1));
        EXPECT_EQ(BigEndian32(replies[i].webPort), cameras[i]);
        EXPECT_EQ(BigEndian32(replies[i].rtspPort), cameras[i]);
    }
    EXPECT_NE(MacText(replies[0]), MacText(replies[1]));
    EXPECT_EQ(devsim.Stop(), 0);
}

TEST(DevsimSearch, RefusesABadPort)
{
    Devsim devsim({"--camera", "0", "--search", "port"});
    for (const std::string& line : devsim.lines)
        EXPECT_NE(line.rfind("search", 0), 0u) << line;
    EXPECT_EQ(devsim.Stop(), 2);
}

}  // namespace
