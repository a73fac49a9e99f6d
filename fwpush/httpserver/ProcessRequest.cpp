#include "fwpush/httpserver/ProcessRequest.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string_view>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace httpserver {
namespace {

const char kBadRequestText[] = "400 Bad Request - VQ HTTP Server";
const char kMethodText[] = "405 Method Not Allowed - VQ HTTP Server";
const char kForbiddenText[] = "403 Forbidden - VQ HTTP Server";
const char kServerErrorText[] = "500 Opps, server error! - VQ HTTP Server";

std::string FdPath(int fd)
{
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

bool HasRefusedByte(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return c == '\\' || u < 0x20 || u == 0x7f;
    });
}

// The path's components, empty ones dropped; false when one is "..", or the
// path holds a backslash or a control byte: such a request is refused.
bool SplitPath(const std::string& url, std::vector<std::string>& parts)
{
    if (HasRefusedByte(url)) return false;
    std::string part;
    for (std::size_t i = 0; i <= url.size(); ++i) {
        char c = i < url.size() ? url[i] : '/';
        if (c != '/') {
            part += c;
            continue;
        }
        if (part == "..") return false;
        if (!part.empty()) parts.push_back(part);
        part.clear();
    }
    return true;
}

// Dot-names are never served.
bool IsHiddenName(std::string_view name) { return !name.empty() && name[0] == '.'; }

std::string Join(const std::vector<std::string>& parts)
{
    std::string path;
    for (const auto& p : parts) path += (path.empty() ? "" : "/") + p;
    return path;
}

// A regular file opened beneath the root, or none. Opened without
// blocking, so a pipe cannot hold the worker.
tarvo::sys::UniqueFd OpenRegularFile(int rootFd, const std::string& relative, struct stat& st)
{
    tarvo::sys::UniqueFd fd = OpenBeneath(rootFd, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd) return fd;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return fd;
}

// Whether the server, running as `self`, may open `name` of the folder
// `dirFd` for reading, as a download does: the mode bits answer when they
// grant it to the owner that the server is, or to every group and everyone
// else; the system for the rest.
bool IsReadable(int dirFd, const char* name, const struct stat& st, uid_t self)
{
    const bool own = st.st_uid == self;
    if (own ? (st.st_mode & S_IRUSR) != 0 : (st.st_mode & (S_IRGRP | S_IROTH)) == (S_IRGRP | S_IROTH)) return true;
    return ::faccessat(dirFd, name, R_OK, AT_EACCESS) == 0;
}

void Answer(CHTTPResponse& response, int status, const char* text)
{
    response.status = status;
    response.content.SetText(text);
}

}  // namespace

tarvo::sys::UniqueFd OpenBeneath(int rootFd, const std::string& relative, int flags)
{
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const char* path = relative.empty() ? "." : relative.c_str();
    tarvo::sys::UniqueFd fd(static_cast<int>(::syscall(SYS_openat2, rootFd, path, &how, sizeof how)));
    if (fd || errno != ENOSYS) return fd;
    // Kernels before 5.6: open, then check where the file really is.
    fd.reset(::openat(rootFd, path, flags | O_CLOEXEC));
    if (!fd) return fd;
    std::string root = FdPath(rootFd), target = FdPath(fd.get());
    if (root.empty() || (target != root && target.compare(0, root.size() + 1, root + "/") != 0)) {
        fd.reset();
        errno = EXDEV;
    }
    return fd;
}

bool MayBeListing(const ServedFolder& folder, const CHTTPRequest& request)
{
    if (!folder.listFolders) return false;
    const HttpMethod method = request.GetMethod();
    if (method != kGet && method != kHead) return false;
    const std::string path = request.GetPath();
    return !path.empty() && path.back() == '/';
}

std::string ProcessRequest(const ServedFolder& folder, const CHTTPRequest& request, CHTTPResponse& response,
                           std::time_t now)
{
    const std::string& text = request.Text();
    std::size_t emptyLine = text.find("\r\n\r\n");
    std::string url;
    response.method = request.GetMethod();
    if (emptyLine == std::string::npos || emptyLine + 4 != text.size()) {
        Answer(response, 400, kBadRequestText);
    } else if (response.method != kGet && response.method != kHead) {
        Answer(response, 405, kMethodText);
    } else {
        url = request.GetUrl();
        // A name is looked up as the bytes requested, which is how the
        // listing links it; a request in the device code page for a name
        // the folder holds in UTF-8 falls back to the converted text.
        std::string path = request.GetPath();
        if (path != url && !url.empty()) {
            std::vector<std::string> raw;
            if (!SplitPath(path, raw) || !OpenBeneath(folder.rootFd, Join(raw), O_PATH)) path = url;
        }
        std::vector<std::string> parts;
        if (url.empty() || !SplitPath(path, parts)) {
            Answer(response, 400, kBadRequestText);
        } else if (std::any_of(parts.begin(), parts.end(), IsHiddenName)) {
            response.status = 404;  // hidden names are not served
            response.content.SetNotFoundPage();
        } else if (path.back() == '/') {
            const std::string relative = Join(parts);
            tarvo::sys::UniqueFd dir = OpenBeneath(folder.rootFd, relative, O_RDONLY | O_DIRECTORY);
            const int dirFd = dir.get();
            if (!dir) {
                response.status = 404;
                response.content.SetNotFoundPage();
            } else if (folder.listFolders) {
                response.status = 200;
                // An entry is listed when a download of it would serve it: a
                // link that leads out of the folder, or to no file, is not;
                // nor is what the server may not read. An entry that is no
                // link lies in the folder, beneath the root: its status is
                // enough, and only a link is opened to follow it.
                const uid_t self = ::geteuid();
                auto lookup = [&, dirFd, self](std::string_view name, CHTTPContent::ListedEntry& entry) {
                    if (IsHiddenName(name) || HasRefusedByte(name)) return false;
                    struct stat st {};
                    if (::fstatat(dirFd, name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
                    if (S_ISLNK(st.st_mode)) {
                        const std::string below = relative.empty() ? std::string(name) : relative + "/" + std::string(name);
                        const tarvo::sys::UniqueFd fd = OpenBeneath(folder.rootFd, below, O_RDONLY | O_NONBLOCK | O_NOCTTY);
                        if (!fd || ::fstat(fd.get(), &st) != 0) return false;
                    } else if (!IsReadable(dirFd, name.data(), st, self)) {
                        return false;
                    }
                    entry = {S_ISDIR(st.st_mode), st.st_size, st.st_mtime};
                    return S_ISDIR(st.st_mode) || S_ISREG(st.st_mode);
                };
                if (!response.content.BuildListing(path, std::move(dir), lookup)) Answer(response, 500, kServerErrorText);
            } else {
                response.status = 403;
                for (const std::string& name : folder.defaultNames) {
                    struct stat st {};
                    tarvo::sys::UniqueFd fd = OpenRegularFile(dirFd, name, st);
                    if (!fd) continue;
                    response.status = 200;
                    response.content.SetFile(std::move(fd), name, st.st_size, st.st_mtime, 0, st.st_size - 1);
                    break;
                }
                dir.reset();
                if (response.status == 403) response.content.SetText(kForbiddenText);
            }
        } else {
            struct stat st {};
            tarvo::sys::UniqueFd fd = OpenRegularFile(folder.rootFd, Join(parts), st);
            if (!fd) {
                response.status = 404;
                response.content.SetNotFoundPage();
            } else {
                std::int64_t size = st.st_size, first = 0, last = size - 1;
                ByteRange range;
                response.status = 200;
                if (request.GetRange(range)) {
                    if (range.suffixLength >= 0) {
                        first = std::max<std::int64_t>(0, size - range.suffixLength);
                        if (range.suffixLength == 0 || size == 0) response.status = 416;
                    } else {
                        first = range.first;
                        if (range.last >= 0 && range.last < size) last = range.last;
                        if (first >= size) response.status = 416;
                    }
                    if (response.status != 416) response.status = 206;
                }
                if (response.status == 416) {
                    fd.reset();
                    response.unsatisfiedSize = size;
                } else {
                    response.content.SetFile(std::move(fd), parts.back(), size, st.st_mtime, first, last);
                }
            }
        }
    }
    response.BuildHeader(now);
    return url;
}

}  // namespace httpserver
