#pragma once
// The suite as the package installs it, for the tests of the installed
// programs: the package's files unpacked by scripts/package
// (TARVO_PACKAGE_ROOT, its usr/ as the prefix), and a way to run one of
// them where the source tree's resources cannot be read, so that it must
// find its own, installed beside it. TARVO_SHARE is not set for them.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/AccessDb.h"
#include "store/StoreSettings.h"

namespace packaging::testing {

namespace fs = std::filesystem;

// The installed program `name`.
inline fs::path InstalledProgram(const std::string& name) { return fs::path(TARVO_PACKAGE_ROOT) / "usr/bin" / name; }

// The command line that runs `program` with `args` in a mount namespace of
// its own, where an empty read-only folder lies over the source tree's
// resources (the programs' last resort). Its children inherit it. The
// program keeps its process (unshare and sh exec it).
inline std::vector<std::string> WithoutTheTree(const fs::path& program, const std::vector<std::string>& args = {})
{
    std::vector<std::string> command{"unshare",
                                     "--mount",
                                     "--map-root-user",
                                     "sh",
                                     "-c",
                                     "mount -t tmpfs -o ro tarvo-hidden \"$0\" && exec \"$@\"",
                                     TARVO_TREE_RESOURCES,
                                     program.string()};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

// A script at `path` that runs `program` as WithoutTheTree does, for a
// caller that takes a program file only.
inline void WriteWithoutTheTreeScript(const fs::path& path, const fs::path& program)
{
    std::ofstream script(path);
    script << "#!/bin/sh\nexec";
    for (const std::string& word : WithoutTheTree(program)) {
        std::string quoted;
        for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        script << " '" << quoted << "'";
    }
    script << "\n";
    script.close();
    fs::permissions(path, fs::perms::owner_all);
}

// Vaulthost of the Client home `home` (made by make_client_home) listens on
// loopback, on `port`, instead of the first run's default address.
inline bool SetVaulthostListen(const fs::path& home, std::uint16_t port)
{
    const char* old = std::getenv("TARVO_HOME");
    const std::string before = old ? old : "";
    ::setenv("TARVO_HOME", home.c_str(), 1);
    tarvo::store::SetStoreSettings(tarvo::store::LoadStoreSettings());
    tarvo::store::ConnectionHandle db;
    bool ok = port != 0 && tarvo::store::OpenDatabaseConnection(db, (home / "Data" / "system data.accdb").string(),
                                                                tarvo::store::GetStoreSettings().password);
    if (ok) {
        ok = tarvo::store::ExecuteSql(db, "UPDATE [Vaulthost] SET ListenIP = ?, ListenPort = ?",
                                      {std::string("127.0.0.1"), int(port)}) == 1;
        tarvo::store::CloseDatabaseConnection(db);
    }
    if (old)
        ::setenv("TARVO_HOME", before.c_str(), 1);
    else
        ::unsetenv("TARVO_HOME");
    return ok;
}

}  // namespace packaging::testing
