#pragma once
// A host callback for tests: a fixed device table, and a record of the
// events and leaves reported.

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vault/CVaultlib.h"

namespace vault::testing {

class FakeHost : public IRecClientLoginCallback {
public:
    struct Device {
        int32_t id;
        int32_t type;
        std::string name;  // ASCII in the tests
    };
    std::vector<Device> devices;
    CVaultlib* server = nullptr;  // when set, leaving sessions are removed as a host does
    std::mutex mutex;
    std::vector<int32_t> events;  // types
    std::vector<int32_t> leaves;
    std::atomic<int> nameLookups{0};

    void OnClientEvent(void*, const RecClientEvent* event) override
    {
        std::lock_guard lock(mutex);
        events.push_back(event->type);
    }
    void OnClientLeave(void*, int32_t leave) override
    {
        std::lock_guard lock(mutex);
        leaves.push_back(leave);
    }
    void GetDeviceList(void*, RecDeviceInfo* rows, int32_t* count) override
    {
        for (const auto& d : devices) {
            if (*count >= 200)
                break;
            RecDeviceInfo& r = rows[(*count)++];
            r.id = d.id;
            r.type = d.type;
            std::strncpy(r.name, d.name.c_str(), sizeof r.name - 1);
        }
    }
    int GetDeviceName(void*, int32_t id, char16_t* name) override
    {
        ++nameLookups;
        for (const auto& d : devices) {
            if (d.id == id) {
                for (size_t i = 0; i < d.name.size() && i < 126; ++i)
                    name[i] = static_cast<char16_t>(static_cast<unsigned char>(d.name[i]));
                return 1;
            }
        }
        return 0;
    }
    size_t LeaveCount()
    {
        std::lock_guard lock(mutex);
        return leaves.size();
    }
};

}  // namespace vault::testing
