#pragma once
// A block of memory shared by name between the suite's programs of one
// user (POSIX shared memory "/tarvo-<uid>-<name>", mode 0600). The creator
// removes the name when it closes; openers keep their view until they close.

#include <cstddef>
#include <string>

#include "sys/UniqueFd.h"

namespace ipc {

class SharedMapping {
public:
    SharedMapping() = default;
    ~SharedMapping();
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;

    // Creates the mapping of `size` bytes, zero-filled, replacing a stale
    // one of the same name. False on failure.
    bool create(const std::string& name, std::size_t size);
    // Opens an existing mapping of this user; false when there is none or
    // another user owns it.
    bool open(const std::string& name);
    void close();

    void* data() const { return data_; }
    std::size_t size() const { return size_; }

    // The object name for a mapping name.
    static std::string objectName(const std::string& name);

private:
    bool map(tarvo::sys::UniqueFd fd, std::size_t size);

    void* data_ = nullptr;
    std::size_t size_ = 0;
    std::string unlinkOnClose_;
};

}  // namespace ipc
