#include "rewind2/windows/FileCopyThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "sys/UniqueFd.h"
#include "ui/Post.h"

namespace rewind2 {

namespace {

namespace fs = std::filesystem;

// Read and write go by pieces of this size; a copy inside the kernel by
// pieces of kKernelPieceBytes (the run flag is looked at between pieces).
constexpr std::size_t kPieceBytes = 102400;
constexpr std::size_t kKernelPieceBytes = std::size_t{4} << 20;
constexpr int kMaxSuffix = 1000;

void PostText(ui::WindowHandle dialog, unsigned message, ui::WParam w, std::string text)
{
    auto* payload = new std::string(std::move(text));
    if (!ui::post(dialog, message, w, reinterpret_cast<ui::LParam>(payload), [payload] { delete payload; }))
        delete payload;
}

// Creates the copy's file, never over an existing one: the destination,
// else "<stem> (2)<extension>" and on. -1 when none can be made.
int CreateCopy(const fs::path& destination, std::string& created)
{
    const fs::path stem = destination.parent_path() / destination.stem();
    const std::string extension = destination.extension().string();
    for (int n = 1; n <= kMaxSuffix; ++n) {
        const std::string path =
            n == 1 ? destination.string() : stem.string() + " (" + std::to_string(n) + ")" + extension;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            created = path;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

bool WriteAll(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// The errors of copy_file_range that only say it cannot serve these two
// files (another file system, or one that does not support it).
bool KernelCopyUnsupported(int error)
{
    return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP || error == ENOTSUP ||
           error == EBADF || error == EPERM || error == ETXTBSY;
}

// Moves the next piece of `in` to `out`: inside the kernel while it can,
// without passing the bytes through this process, else by read and write.
// The kernel's end of file is confirmed by a read, as some file systems
// report no bytes for files they cannot copy. The bytes moved, 0 at the
// end, -1 on failure.
ssize_t CopyPiece(int in, int out, bool& inKernel, std::vector<char>& piece)
{
    for (;;) {
        if (inKernel) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kKernelPieceBytes, 0);
            if (n > 0)
                return n;
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && !KernelCopyUnsupported(errno))
                return -1;
            inKernel = false;
        }
        if (piece.empty())
            piece.resize(kPieceBytes);
        const ssize_t got = ::read(in, piece.data(), piece.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got;
        return WriteAll(out, piece.data(), static_cast<std::size_t>(got)) ? got : -1;
    }
}

enum class CopyResult { kDone,
                        kFailed,
                        kCancelled };

// Copies one file, posting its progress within [base, base + 100 / n).
CopyResult CopyOne(ui::WindowHandle dialog, const EXPORTFILEINFO& file, int index, int count,
                   const std::atomic<int>& run)
{
    const tarvo::sys::UniqueFd source(file.source.empty() ? -1 : ::open(file.source.c_str(), O_RDONLY | O_CLOEXEC));
    const int in = source.get();
    struct stat st {};
    if (!source || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || file.destination.empty())
        return CopyResult::kFailed;
    std::string created;
    // Closed by hand: a copy whose close fails is no copy.
    const int out = CreateCopy(file.destination, created);
    if (out < 0)
        return CopyResult::kFailed;
    PostText(dialog, WM_EXPORT_FILE, 0, "Copying file: " + file.source);
    const auto length = static_cast<uint64_t>(st.st_size);
    const int base = index * 100 / count;
    uint64_t copied = 0;
    uint64_t last = 0;
    bool inKernel = true;
    std::vector<char> piece;  // for read and write, once needed
    CopyResult result = CopyResult::kDone;
    for (;;) {
        if (run.load() == 0) {
            result = CopyResult::kCancelled;
            break;
        }
        const ssize_t got = CopyPiece(in, out, inKernel, piece);
        if (got < 0) {
            result = CopyResult::kFailed;
            break;
        }
        if (got == 0)
            break;
        copied += static_cast<uint64_t>(got);
        const uint64_t p = length == 0 ? 100 : copied * 100 / length;
        if (p >= last + 5) {
            ui::post(dialog, WM_EXPORT_PROGRESS, static_cast<ui::WParam>(static_cast<int>(p) / count + base), 0);
            last = p;
        }
    }
    if (::close(out) != 0 && result == CopyResult::kDone)
        result = CopyResult::kFailed;
    // A cut copy is never left looking like the file.
    if (result != CopyResult::kDone)
        ::unlink(created.c_str());
    return result;
}

}  // namespace

void SetExportDestinations(ExportList& files, const std::string& folder)
{
    for (EXPORTFILEINFO& file : files)
        if (!file.source.empty())
            file.destination = (fs::path(folder) / fs::path(file.source).filename()).string();
}

void FileCopyThread(ui::WindowHandle dialog, const ExportList& files, const std::atomic<int>& run, int number)
{
    const int count = static_cast<int>(files.size());
    auto end = std::make_unique<ExportEnd>();
    for (int i = 0; i < count && run.load() != 0; ++i) {
        const EXPORTFILEINFO& file = files[static_cast<std::size_t>(i)];
        if (CopyOne(dialog, file, i, count, run) == CopyResult::kFailed) {
            ++end->failed;
            end->lastFailed = file.source;
            PostText(dialog, WM_EXPORT_FILE, 0, "Failed to copy file: " + file.source);
        }
    }
    if (run.load() == 0)
        return;  // cancelled: the dialog has closed itself
    ExportEnd* payload = end.release();
    if (!ui::post(dialog, WM_EXPORT_ENDED, static_cast<ui::WParam>(number), reinterpret_cast<ui::LParam>(payload),
                  [payload] { delete payload; }))
        delete payload;
}

}  // namespace rewind2
