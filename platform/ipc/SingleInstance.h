#pragma once
// One running instance per name and user: an exclusive lock on
// <ipc folder>/<name>.lock, released by the kernel when the holder exits.

#include <string>

#include "sys/UniqueFd.h"

namespace ipc {

class SingleInstance {
public:
    explicit SingleInstance(std::string name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this object holds the lock now (taken here or before);
    // false when another process holds it or the folder is unusable.
    bool acquire();
    void release();
    bool held() const { return fd_.valid(); }

private:
    std::string name_;
    tarvo::sys::UniqueFd fd_;
};

}  // namespace ipc
