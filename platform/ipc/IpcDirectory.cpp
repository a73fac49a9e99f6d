/*
 * Chooses and checks the folder for sockets and records, and turns arbitrary names into usable
 * file names.
 */
#include "ipc/IpcDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ipc {

std::string ipcDirectory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string dir = (runtime && *runtime) ? std::string(runtime) + "/tarvo"
                                                  : "/tmp/tarvo-" + std::to_string(getuid());
    // An existing folder is accepted here because the check below applies to new and old ones
    // alike.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "ipc: cannot create %s: %s\n", dir.c_str(), std::strerror(errno));
        return {};
    }
    struct stat st {};
    // lstat does not follow a link, so a link fails S_ISDIR. Any group or other bit refuses the
    // folder: 0750 & 077 leaves 050.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
        std::fprintf(stderr, "ipc: %s is not a private folder of this user; inter-program calls are off\n",
                     dir.c_str());
        return {};
    }
    return dir;
}

std::string sanitizeName(const std::string& name)
{
    std::string out;
    for (char c : name) {
        if (out.size() == 64) break;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        out += ok ? c : '_';
    }
    // The underscore turns ".." into "_..", which no longer names the parent folder.
    if (out.empty() || out == "." || out == "..") out = "_" + out;
    return out;
}

}  // namespace ipc
