/*
 * Asks the kernel for the process's descriptor limit and counts the entries of /proc/self/fd; the
 * two functions share no state.
 */
#include "sys/DescriptorLimit.h"

#include <climits>

#include <dirent.h>
#include <sys/resource.h>

namespace tarvo::sys {

int RaiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // When the raise is refused, limit keeps the old soft value, which is then returned.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    // Clamping first keeps the cast within int.
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > INT_MAX ? INT_MAX : static_cast<int>(limit.rlim_cur);
}

int OpenDescriptorCount()
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return 0;
    int count = 0;
    while (const dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.') ++count;
    ::closedir(dir);
    return count > 0 ? count - 1 : 0;  // less the one that reads the folder
}

}  // namespace tarvo::sys
