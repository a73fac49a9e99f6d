/*
 * Holds an exclusive flock on a lock file named after the instance for as long as fd_ stays open.
 */
#include "ipc/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "ipc/IpcDirectory.h"

namespace ipc {

SingleInstance::SingleInstance(std::string name) : name_(std::move(name)) {}

SingleInstance::~SingleInstance() { release(); }

bool SingleInstance::acquire()
{
    if (fd_) return true;
    const std::string dir = ipcDirectory();
    if (dir.empty()) return false;
    const std::string path = dir + "/" + sanitizeName(name_) + ".lock";
    tarvo::sys::UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return false;
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting; the local descriptor
    // then closes on return and fd_ stays empty.
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
    fd_ = std::move(fd);
    return true;
}

void SingleInstance::release()
{
    fd_.reset();  // drops the lock; the file stays for the next holder
}

}  // namespace ipc
