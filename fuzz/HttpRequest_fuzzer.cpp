// Arbitrary bytes as the request text of one connection to Fwpush's file
// server: the method, path and range readers take it, then the request is
// processed against a served folder made at start (a file, a sub-folder
// and a link that points out of it, with a file beside the folder). A
// response whose content is a file must have opened it beneath the folder.
#include "fwpush/httpserver/ProcessRequest.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Folder {
    Folder()
    {
        fs::path base = fs::temp_directory_path() / ("fwpush_fuzz_" + std::to_string(::getpid()));
        fs::create_directories(base / "root/sub");
        std::ofstream(base / "root/a.bin") << "0123456789";
        std::ofstream(base / "root/sub/index.html") << "<p>x</p>";
        std::ofstream(base / "secret") << "secret";
        std::error_code ec;
        fs::create_symlink(base / "secret", base / "root/link", ec);
        root = fs::canonical(base / "root").string();
        fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    }
    std::string root;
    int fd;
};

std::string FdPath(int fd)
{
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Folder folder;
    httpserver::CHTTPRequest request;
    request.Append(reinterpret_cast<const char*>(data), static_cast<int>(std::min<std::size_t>(size, 10240)));
    request.GetMethod();
    httpserver::ByteRange range;
    request.GetRange(range);
    for (bool list : {true, false}) {
        httpserver::ServedFolder served{folder.fd, list, {"index.html"}};
        httpserver::CHTTPResponse response;
        httpserver::ProcessRequest(served, request, response, 0);
        if (response.content.Kind() == httpserver::kFileContent &&
            FdPath(response.content.FileDescriptor()).rfind(folder.root + "/", 0) != 0)
            std::abort();
        char chunk[4096];
        while (response.ReadChunk(chunk, sizeof chunk) > 0) {
        }
    }
    return 0;
}
