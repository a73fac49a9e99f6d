// A drive or a name server that does not answer, for end-to-end tests of
// programs that must not wait on one: preloaded into a program
// (LD_PRELOAD), it holds every statvfs() of a path under $TARVO_SILENT_DISK
// and every getaddrinfo() of the host name $TARVO_SILENT_HOST while the
// file $TARVO_SILENT_GATE exists, as a hung network or USB drive or a
// silent name server holds the call, and then lets it through to the
// system. A held call first creates "$TARVO_SILENT_GATE.held", so the test
// knows that one waits.

#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

bool Matches(const char* variable, const char* text, bool prefix)
{
    const char* wanted = std::getenv(variable);
    if (!wanted || !*wanted || !text) return false;
    return prefix ? std::strncmp(text, wanted, std::strlen(wanted)) == 0 : std::strcmp(text, wanted) == 0;
}

void HoldWhileGateExists()
{
    const char* gate = std::getenv("TARVO_SILENT_GATE");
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
    if (Matches("TARVO_SILENT_DISK", path, true)) HoldWhileGateExists();
    return next(path, buf);
}

__attribute__((visibility("default"))) int getaddrinfo(const char* node, const char* service,
                                                       const struct addrinfo* hints, struct addrinfo** res)
{
    static const auto next =
        Next<int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**)>("getaddrinfo");
    if (Matches("TARVO_SILENT_HOST", node, false)) HoldWhileGateExists();
    return next(node, service, hints, res);
}
}
