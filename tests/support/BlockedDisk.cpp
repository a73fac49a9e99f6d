// A disk that does not answer, for end-to-end tests of programs that must
// not wait on one: preloaded into a program (LD_PRELOAD), it holds every
// statvfs() of a path under $TARVO_BLOCKED_DISK while the file
// $TARVO_BLOCKED_DISK_GATE exists, as a hung network or USB drive holds
// the call, and then lets it through to the system. A held call first
// creates "$TARVO_BLOCKED_DISK_GATE.held", so the test knows that one
// waits.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

bool Under(const char* path)
{
    const char* prefix = std::getenv("TARVO_BLOCKED_DISK");
    if (!prefix || !*prefix || !path) return false;
    return std::strncmp(path, prefix, std::strlen(prefix)) == 0;
}

void HoldWhileGateExists()
{
    const char* gate = std::getenv("TARVO_BLOCKED_DISK_GATE");
    if (!gate || ::access(gate, F_OK) != 0) return;
    const std::string held = std::string(gate) + ".held";
    const int fd = ::open(held.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    const timespec step{0, 20 * 1000 * 1000};
    while (::access(gate, F_OK) == 0) ::nanosleep(&step, nullptr);
}

template <class Fn>
Fn Next(const char* name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int statvfs(const char* path, struct statvfs* buf)
{
    static const auto next = Next<int (*)(const char*, struct statvfs*)>("statvfs");
    if (Under(path)) HoldWhileGateExists();
    return next(path, buf);
}

}
