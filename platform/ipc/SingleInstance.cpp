#include "ipc/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "ipc/IpcDirectory.h"

namespace ipc {

SingleInstance::SingleInstance(std::string name) : name_(std::move(name)) {}

SingleInstance::~SingleInstance() { release(); }

bool SingleInstance::acquire() {
    if (fd_ >= 0) return true;
    const std::string dir = ipcDirectory();
    if (dir.empty()) return false;
    const std::string path = dir + "/" + sanitizeName(name_) + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void SingleInstance::release() {
    if (fd_ < 0) return;
    close(fd_);  // drops the lock; the file stays for the next holder
    fd_ = -1;
}

}  // namespace ipc
