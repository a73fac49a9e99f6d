/*
 * Creates or opens a named POSIX shared memory object and maps the whole of it, readable and
 * writable, into this process. create() and open() both drop an earlier mapping first and end in
 * map(), which sets the address and size; close() undoes either. Only create() records the
 * object's name, so close() unlinks it for the creator and leaves it in place for an opener.
 */
#include "ipc/SharedMapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ipc/IpcDirectory.h"

namespace ipc {

SharedMapping::~SharedMapping() { close(); }

std::string SharedMapping::objectName(const std::string& name)
{
    return "/tarvo-" + std::to_string(getuid()) + "-" + sanitizeName(name);
}

bool SharedMapping::map(tarvo::sys::UniqueFd fd, std::size_t size)
{
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    fd.reset();  // the mapping stays without it
    if (p == MAP_FAILED) return false;
    data_ = p;
    size_ = size;
    return true;
}

bool SharedMapping::create(const std::string& name, std::size_t size)
{
    close();
    if (size == 0) return false;
    const std::string obj = objectName(name);
    shm_unlink(obj.c_str());  // a stale object of a crashed creator
    tarvo::sys::UniqueFd fd(shm_open(obj.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) return false;
    // A new object has length 0; growing it here supplies the zero bytes and the pages that the
    // mapping needs.
    if (ftruncate(fd.get(), static_cast<off_t>(size)) != 0) {
        fd.reset();
        shm_unlink(obj.c_str());
        return false;
    }
    if (!map(std::move(fd), size)) {
        shm_unlink(obj.c_str());
        return false;
    }
    unlinkOnClose_ = obj;
    return true;
}

bool SharedMapping::open(const std::string& name)
{
    close();
    const std::string obj = objectName(name);
    tarvo::sys::UniqueFd fd(shm_open(obj.c_str(), O_RDWR | O_CLOEXEC, 0));
    if (!fd) return false;
    struct stat st {};
    // An opener takes the size from the object itself; 0 is refused because mmap cannot map an
    // empty range.
    if (fstat(fd.get(), &st) != 0 || st.st_uid != getuid() || st.st_size <= 0) return false;
    return map(std::move(fd), static_cast<std::size_t>(st.st_size));
}

void SharedMapping::close()
{
    if (data_) munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    if (!unlinkOnClose_.empty()) shm_unlink(unlinkOnClose_.c_str());
    unlinkOnClose_.clear();
}

}  // namespace ipc
