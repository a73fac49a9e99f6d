#include "discovery/Discovery.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "discovery/DeviceSearch.h"
#include "log/Log.h"

namespace {

using tarvo::discovery::DeviceSearch;

struct Library {
    std::mutex lock;  // guards every member
    DiscoveryCallback callback = nullptr;
    int lastHandle = 0;
    std::map<int, std::unique_ptr<DeviceSearch>> searches;
};

Library& TheLibrary()
{
    static Library library;
    return library;
}

}  // namespace

int Discovery_Startup(DiscoveryCallback callback)
{
    if (callback == nullptr)
        return -1;
    Library& library = TheLibrary();
    std::lock_guard lock(library.lock);
    library.callback = callback;
    return 0;
}

int Discovery_StartDiscover(std::intptr_t user, int /*reserved*/)
{
    Library& library = TheLibrary();
    DiscoveryCallback callback = nullptr;
    int handle = 0;
    {
        std::lock_guard lock(library.lock);
        if (library.callback == nullptr)
            return 0;
        callback = library.callback;
        // Handles count up; past INT32_MAX they start again at 1, skipping
        // those still running.
        do {
            library.lastHandle = library.lastHandle == INT32_MAX ? 1 : library.lastHandle + 1;
        } while (library.searches.count(library.lastHandle) != 0);
        handle = library.lastHandle;
    }
    try {
        DeviceSearch::Options options;
        options.settings = tarvo::discovery::LoadDiscoverySettings();
        options.kinds = tarvo::discovery::ReplyKinds::RepliesAndOutcomes;
        auto search = std::make_unique<DeviceSearch>(options, [callback, handle, user](const DiscoveryRecord* record) {
            callback(handle, record ? int(sizeof *record) : 0, record, user);
        });
        // Registered before its first request goes out, so its callback can
        // already be told apart by OnSearchThread.
        std::lock_guard lock(library.lock);
        if (library.callback != callback)
            return 0;  // cleaned up meanwhile: the search stops as it goes
        search->Search();
        library.searches.emplace(handle, std::move(search));
        return handle;
    } catch (const std::exception& e) {
        Log("Device search: cannot start (%s)", e.what());
        return 0;
    }
}

int Discovery_StopDiscover(int handle)
{
    Library& library = TheLibrary();
    std::unique_ptr<DeviceSearch> search;
    {
        std::lock_guard lock(library.lock);
        const auto it = library.searches.find(handle);
        if (it == library.searches.end())
            return -1;
        if (it->second->OnSearchThread())
            return -2;
        search = std::move(it->second);
        library.searches.erase(it);
    }
    search->Stop();  // outside the lock: the callback may be starting a search
    return 0;
}

void Discovery_Cleanup()
{
    Library& library = TheLibrary();
    std::map<int, std::unique_ptr<DeviceSearch>> searches;
    {
        std::lock_guard lock(library.lock);
        for (const auto& [handle, search] : library.searches) {
            if (search->OnSearchThread()) {
                Log("Device search: clean-up called from search %d's callback is ignored", handle);
                return;
            }
        }
        searches.swap(library.searches);
        library.callback = nullptr;
    }
    searches.clear();  // each search stops as it is destroyed
}
