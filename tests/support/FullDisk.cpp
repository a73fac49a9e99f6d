// A record drive that fills up and frees again, for end-to-end tests of
// programs that record: preloaded into a program (LD_PRELOAD), while the
// file $TARVO_FULL_DISK_GATE exists every write to a file below the folder
// $TARVO_FULL_DISK fails with ENOSPC, as on a full disk, and statvfs() of a
// path below it reports no free block (and adds a byte to the file
// "$TARVO_FULL_DISK_GATE.asked", so that a test can wait for the program's
// looks at the disk). Once the gate is gone, both go to the system again:
// the disk has room.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool Full()
{
    const char* gate = std::getenv("TARVO_FULL_DISK_GATE");
    return gate && *gate && ::access(gate, F_OK) == 0;
}

bool Below(const char* path)
{
    const char* folder = std::getenv("TARVO_FULL_DISK");
    return folder && *folder && path && std::strncmp(path, folder, std::strlen(folder)) == 0;
}

// The file an open descriptor names, when it is below the folder.
bool OnFullDisk(int fd)
{
    if (!Full())
        return false;
    char link[64];
    char target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = 0;
    return Below(target);
}

template <class Fn>
Fn Next(const char* name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) ssize_t write(int fd, const void* data, size_t size)
{
    static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
    if (size > 0 && OnFullDisk(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return next(fd, data, size);
}

__attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    static const auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (size > 0 && OnFullDisk(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return next(fd, data, size, offset);
}

__attribute__((visibility("default"))) int statvfs(const char* path, struct statvfs* buf)
{
    static const auto next = Next<int (*)(const char*, struct statvfs*)>("statvfs");
    const int result = next(path, buf);
    if (result == 0 && Below(path) && Full()) {
        buf->f_bfree = 0;
        buf->f_bavail = 0;
        const std::string asked = std::string(std::getenv("TARVO_FULL_DISK_GATE")) + ".asked";
        const int fd = ::open(asked.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            static const auto write = Next<ssize_t (*)(int, const void*, size_t)>("write");
            write(fd, "a", 1);
            ::close(fd);
        }
    }
    return result;
}
}
