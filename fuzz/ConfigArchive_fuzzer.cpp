// Imports arbitrary bytes as a configuration archive into a home folder of
// its own, two levels below a sandbox folder in the temp folder, and aborts
// when the import left anything outside that home: a name that climbs out
// of it lands in the sandbox. The home is removed after each input.
#include "store/ConfigArchive.h"
#include "store/StoreSettings.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// True when path is inside folder (or is it).
bool Within(const fs::path& path, const fs::path& folder)
{
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const struct Sandbox {
        fs::path path = fs::temp_directory_path() / ("tarvo_archive_fuzz_" + std::to_string(::getpid()));
        ~Sandbox() { fs::remove_all(path); }
    } box;
    const fs::path& sandbox = box.path;
    static const fs::path home = sandbox / "outer" / "inner" / "home";
    fs::create_directories(home);
    tarvo::store::StoreSettings settings;
    settings.homeDir = home.string();
    tarvo::store::SetStoreSettings(settings);
    const fs::path archive = home / "input.cfg";
    std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    std::string message;
    tarvo::store::ImportConfigArchive(archive.string(), nullptr, message);

    for (const auto& entry : fs::recursive_directory_iterator(sandbox)) {
        const fs::path& path = entry.path();
        if (!Within(path, home) && !Within(home, path)) {
            std::fprintf(stderr, "the import wrote %s outside its home %s\n", path.c_str(), home.c_str());
            std::abort();
        }
    }
    fs::remove_all(home);
    return 0;
}
