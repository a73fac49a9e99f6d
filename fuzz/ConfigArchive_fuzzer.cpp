// Imports arbitrary bytes as a configuration archive into a home folder of
// its own below the temp folder, which is removed again after each input.
#include "store/ConfigArchive.h"
#include "store/StoreSettings.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    static const fs::path home = fs::temp_directory_path() / ("tarvo_archive_fuzz_" + std::to_string(::getpid()));
    fs::create_directories(home);
    tarvo::store::StoreSettings settings;
    settings.homeDir = home.string();
    tarvo::store::SetStoreSettings(settings);
    const fs::path archive = home / "input.cfg";
    std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    std::string message;
    tarvo::store::ImportConfigArchive(archive.string(), nullptr, message);
    fs::remove_all(home);
    return 0;
}
