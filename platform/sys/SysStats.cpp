#include "sys/SysStats.h"
#include "sys/UniqueFd.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unistd.h>

namespace tarvo::sys {

namespace fs = std::filesystem;

namespace {

std::mutex& RootLock()
{
    static std::mutex lock;
    return lock;
}

fs::path& RootPath()
{
    static fs::path root = "/";
    return root;
}

// The speed file holds the link speed in Mbit/s; -1 or an error when the
// interface has no known speed. Read with plain calls: the loopback's and
// virtual links' files fail the read (EINVAL), which a file stream turns
// into an exception thrown and caught inside the library at every sample.
std::uint64_t LinkSpeed(const std::string& name)
{
    const UniqueFd fd(::open((Root() / "sys/class/net" / name / "speed").c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return 0;
    char text[32];
    const ssize_t got = ::read(fd.get(), text, sizeof text - 1);
    if (got <= 0) return 0;
    text[got] = '\0';
    char* end = nullptr;
    const long long mbits = std::strtoll(text, &end, 10);
    if (end == text || mbits <= 0) return 0;
    return static_cast<std::uint64_t>(mbits) * 1000000u;
}

}  // namespace

void SetRoot(const fs::path& root)
{
    std::lock_guard lock(RootLock());
    RootPath() = root.empty() ? fs::path("/") : root;
}

fs::path Root()
{
    std::lock_guard lock(RootLock());
    return RootPath();
}

std::optional<CpuTimes> ReadCpuTimes()
{
    std::ifstream in(Root() / "proc/stat");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string label;
        fields >> label;
        if (label != "cpu") continue;
        // user nice system idle iowait irq softirq steal (guest times are
        // already counted in user and nice).
        std::uint64_t v[8] = {};
        int read = 0;
        while (read < 8 && fields >> v[read]) ++read;
        if (read < 4) return std::nullopt;
        CpuTimes t;
        t.idle = v[3] + v[4];
        t.kernel = v[2] + v[5] + v[6] + t.idle;
        t.user = v[0] + v[1] + v[7];
        return t;
    }
    return std::nullopt;
}

std::optional<std::vector<InterfaceCounters>> ReadInterfaces()
{
    std::ifstream in(Root() / "proc/net/dev");
    if (!in) return std::nullopt;
    std::vector<InterfaceCounters> out;
    std::string line;
    while (std::getline(in, line)) {
        // "  eth0: rxbytes rxpackets ... (8 receive fields) txbytes ..."; the
        // two header lines have no colon after a name.
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(' '));
        if (name.empty() || name.find_first_of(" |/") != std::string::npos || name == "." || name == "..") continue;
        std::istringstream fields(line.substr(colon + 1));
        std::uint64_t v[9] = {};
        int read = 0;
        while (read < 9 && fields >> v[read]) ++read;
        if (read < 9) continue;
        out.push_back({name, v[0], v[8], LinkSpeed(name)});
    }
    return out;
}

}  // namespace tarvo::sys
