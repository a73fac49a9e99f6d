/*
 * Gathers helpers for text conversion, dotted numbers, files and the desktop session. The
 * conversions go through ConvertCodePage, the dotted-number readers through ReadQuad, and the
 * autostart functions through AutostartFile, so that they agree on one path. Deletion rests on
 * FolderFiles, which opens a folder, takes the set of locked inodes once, and decides on each file
 * from that set or, without it, from a lock tried on the file. Failures come back in the return
 * value, whose form differs: an empty optional, 0, an errno value or an enum.
 */
#include "store/CommonHelpers.h"

#include "store/StoreSettings.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <iconv.h>
#include <netdb.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

namespace tarvo::store {

namespace fs = std::filesystem;

namespace {

// The view points into the caller's text, which must outlive it. On a little-endian machine these
// bytes are the "UTF-16LE" that WideToAnsi and WideToUtf8 name to iconv.
std::string_view AsBytes(std::u16string_view text)
{
    return {reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t)};
}

// Reads "a.b.c.d": four runs of decimal digits and nothing else. Each
// number is reduced modulo 256 (`limit255` refuses numbers above 255).
std::optional<std::uint32_t> ReadQuad(std::string_view text, bool limit255)
{
    std::uint32_t value = 0;
    size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') return std::nullopt;
            ++pos;
        }
        size_t start = pos;
        unsigned n = 0;
        bool big = false;
        for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
            unsigned next = n * 10 + static_cast<unsigned>(text[pos] - '0');
            big = big || next > 255;
            // Reducing at each digit leaves the same remainder as reducing at the end and keeps
            // long runs from overflowing: "300" goes 3, 30, 300 and leaves 44. `big` remembers
            // that 255 was passed, which n no longer shows.
            n = next % 256;
        }
        // An empty run fails in both modes. The length test refuses padded numbers such as "0001",
        // which stay below 256, while "001" passes.
        if (pos == start || (limit255 && (big || pos - start > 3))) return std::nullopt;
        value = (value << 8) | n;
    }
    if (pos != text.size()) return std::nullopt;
    return value;
}

fs::path AutostartFile(const std::string& name)
{
    // Dropping '/' and '.' keeps the file inside the autostart folder: "My App!" gives
    // MyApp.desktop. Names that reduce to the same characters share one entry.
    std::string clean;
    for (char c : name)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
            clean += c;
    if (clean.empty()) clean = "tarvo";
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    fs::path config;
    if (xdg && xdg[0] == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        config = fs::path(home ? home : "/") / ".config";
    }
    return config / "autostart" / (clean + ".desktop");
}

// The Exec value of a desktop entry running `program` with no arguments:
// quoted, with the quoting escapes, then the string escapes, then "%%".
std::string DesktopExec(const std::string& program)
{
    // The order of the two passes matters: /opt/a$b%c is first quoted as "/opt/a\$b%c", then
    // written as "/opt/a\\$b%%c". A backslash in the path ends as four.
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += '\\';
        if (c == '%') value += '%';
        value += c;
    }
    return value;
}

}  // namespace

std::optional<std::string> ConvertCodePage(std::string_view text, const char* from, const char* to)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(text.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    size_t used = 0;
    bool ok = true;
    // iconv moves `in` and `inLeft` past what it has converted, so after E2BIG the loop goes on
    // from there with a doubled buffer. `dst` is set anew each round because the resize can move
    // the storage. An empty text skips the loop and gives an empty string, not nothing.
    while (inLeft > 0) {
        char* dst = out.data() + used;
        size_t dstLeft = out.size() - used;
        size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        used = out.size() - dstLeft;
        if (rc != static_cast<size_t>(-1)) break;
        if (errno != E2BIG) {
            ok = false;
            break;
        }
        out.resize(out.size() * 2);
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    out.resize(used);
    return out;
}

std::optional<std::string> Utf8ToAnsi(std::string_view utf8)
{
    return ConvertCodePage(utf8, "UTF-8", GetStoreSettings().deviceCodePage.c_str());
}

std::optional<std::string> AnsiToUtf8(std::string_view ansi)
{
    return ConvertCodePage(ansi, GetStoreSettings().deviceCodePage.c_str(), "UTF-8");
}

int WideToAnsi(char* out, int size, std::u16string_view text)
{
    if (!out || size <= 0) return 0;
    out[0] = '\0';
    if (static_cast<size_t>(size) < text.size() + 1) return 0;
    auto ansi = ConvertCodePage(AsBytes(text), "UTF-16LE", GetStoreSettings().deviceCodePage.c_str());
    // The terminator needs room too: a field of 16 bytes takes 15 of text. An embedded zero is
    // refused because a reader of the field would stop there.
    if (!ansi || ansi->size() + 1 > static_cast<size_t>(size) || ansi->find('\0') != std::string::npos) return 0;
    std::memcpy(out, ansi->data(), ansi->size());
    out[ansi->size()] = '\0';
    return 1;
}

int WideToUtf8(char* out, std::u16string_view text)
{
    if (!out) return 0;
    out[0] = '\0';
    auto utf8 = ConvertCodePage(AsBytes(text), "UTF-16LE", "UTF-8");
    if (!utf8 || utf8->size() + 1 >= 512) return 0;
    std::memcpy(out, utf8->data(), utf8->size());
    out[utf8->size()] = '\0';
    return 1;
}

int CompareDottedQuad(const std::string& a, const std::string& b)
{
    auto va = ReadQuad(a, false), vb = ReadQuad(b, false);
    if (!va || !vb) return 0;
    return *va > *vb ? 1 : *va < *vb ? -1
                                     : 0;
}

std::string FormatDottedQuad(std::uint32_t value)
{
    return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xFF) + "." +
           std::to_string((value >> 8) & 0xFF) + "." + std::to_string(value & 0xFF);
}

std::uint32_t ParseDottedQuad(std::string_view text) { return ReadQuad(text, true).value_or(0); }

// An address of either family is enough, and the list is freed unread. getaddrinfo may wait on the
// network, so the calling thread can block here.
int ResolveHostName(const std::string& name)
{
    if (name.empty() || name.size() >= 256) return 0;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    int rc = getaddrinfo(name.c_str(), nullptr, &hints, &result);
    if (result) freeaddrinfo(result);
    return rc == 0 ? 1 : 0;
}

int CreateDirectoryPath(const std::string& path)
{
    // A path with a '/' in it is split at '/' alone: in "a/b\c" the folder is "a". Without one,
    // "a\b\c" is split at its last backslash and the folder becomes "a/b".
    char sep = path.find('/') != std::string::npos ? '/' : path.find('\\') != std::string::npos ? '\\'
                                                                                                : 0;
    if (!sep) return 0;
    std::string dir = path.substr(0, path.rfind(sep));
    if (dir.empty()) return 0;
    for (char& c : dir)
        if (c == '\\') c = '/';
    std::error_code ec;
    if (fs::exists(fs::symlink_status(dir, ec))) return 1;
    fs::create_directories(dir, ec);
    // Judged by what is there at the end, so a folder that another process made in the meantime
    // counts as success.
    return fs::is_directory(dir, ec) ? 1 : 0;
}

std::string FileSha256(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1)
        return {};
    char buffer[65536];
    // The last read usually comes up short and puts the stream in a failed state, yet gcount still
    // tells how many bytes it got. Without the second test a file of 70000 bytes would lose its
    // last 4464.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        EVP_DigestUpdate(md.get(), buffer, std::size_t(in.gcount()));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(md.get(), digest, &length);
    std::string hex;
    char two[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

bool DeleteDirectoryTree(const std::string& path)
{
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(path, ec))) return false;
    // Children before their folder: the listing is in pre-order, so it is
    // taken backwards. The iterator does not descend into links.
    std::vector<fs::path> entries{path};
    // The listing is complete before the first delete, so the iterator does not walk a tree that
    // is changing under it. If it stops on an error, the unlisted files stay and so do their
    // folders.
    for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    std::unique_ptr<FolderFiles> folder;
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
        const fs::file_status st = fs::symlink_status(*e, ec);
        if (!fs::is_regular_file(st)) {
            fs::remove(*e, ec);  // a folder only when it is empty by now
            continue;
        }
        const std::string parent = e->parent_path().string();
        // Neighbouring entries of one folder share an object; a change of parent opens the next
        // folder and reads the lock table again. This has to come after the listing, so that a
        // listed file still being written is already locked when the table is read.
        if (!folder || folder->Folder() != parent) folder = std::make_unique<FolderFiles>(parent);
        folder->DeleteUnlessLocked(e->filename().string());
    }
    return !fs::exists(fs::symlink_status(path, ec));
}

DeleteFileResult DeleteFileUnlessLocked(const std::string& path)
{
    const fs::path file(path);
    // A bare file name has an empty parent path, which the constructor opens as ".".
    return FolderFiles(file.parent_path().string()).DeleteUnlessLocked(file.filename().string());
}

namespace {

// The inodes that the lock table `path` lists under flock locks, read while
// this process holds a shared lock on the folder `folderFd`. Nothing when
// the table cannot be read whole or does not list that lock with the
// folder's inode as stat gives it.
std::optional<std::unordered_set<ino_t>> ReadFlockedInodes(int folderFd, const char* path)
{
    struct stat folder {};
    // This shared lock is a probe: it must turn up in the table under this process and this inode,
    // or the table is not used. LOCK_NB gives up at once when another holder has the folder
    // exclusively.
    if (::fstat(folderFd, &folder) != 0 || ::flock(folderFd, LOCK_SH | LOCK_NB) != 0) return std::nullopt;
    std::string table;
    bool whole = false;
    if (const tarvo::sys::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC)); fd) {
        char buffer[16384];
        ssize_t n = 0;
        while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) table.append(buffer, static_cast<size_t>(n));
        // n is 0 only at the end of the table; a read error leaves -1, and a table read in part
        // could hide a lock.
        whole = n == 0;
    }
    ::flock(folderFd, LOCK_UN);
    if (!whole) return std::nullopt;

    // A line: "<n>: [-> ]FLOCK ADVISORY WRITE <pid> <major>:<minor>:<inode> <start> <end>",
    // "->" marking a lock that waits for the one above it.
    const std::string self = std::to_string(::getpid());
    std::unordered_set<ino_t> inodes;
    bool sawFolder = false;
    std::string_view rest(table);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        std::string_view fields[6];
        size_t count = 0;
        while (count < std::size(fields)) {
            const size_t start = line.find_first_not_of(' ');
            if (start == std::string_view::npos) break;
            line.remove_prefix(start);
            const std::string_view field = line.substr(0, line.find(' '));
            line.remove_prefix(field.size());
            // Skipping "->" keeps the fields in fixed places. "7: FLOCK ADVISORY WRITE 812
            // 08:01:1234 0 EOF" puts process 812 in fields[4], and inode 1234 follows the last
            // colon of fields[5].
            if (field != "->") fields[count++] = field;
        }
        if (count < std::size(fields) || fields[1] != "FLOCK") continue;
        const std::string_view device = fields[5];
        const std::string_view number = device.substr(device.rfind(':') + 1);
        ino_t inode = 0;
        const auto [last, error] = std::from_chars(number.data(), number.data() + number.size(), inode);
        if (error != std::errc() || last != number.data() + number.size()) continue;
        inodes.insert(inode);
        if (inode == folder.st_ino && fields[4] == self) sawFolder = true;
    }
    if (!sawFolder) return std::nullopt;
    return inodes;
}

}  // namespace

FolderFiles::FolderFiles(const std::string& folder, const char* lockTable)
    : m_folder(folder),
      m_fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
{
    if (m_fd) m_locked = ReadFlockedInodes(m_fd.get(), lockTable);
}

FolderFiles::~FolderFiles() = default;

DeleteFileResult FolderFiles::DeleteUnlessLocked(const std::string& name, std::uint64_t sizeLimit,
                                                 std::uint64_t* size)
{
    if (!m_fd) return DeleteFileResult::kFailed;
    // Without the lock table the file is opened, its lock tried on it and
    // held until it is gone.
    tarvo::sys::UniqueFd fd;
    struct stat st {};
    if (m_locked) {
        if (::fstatat(m_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return DeleteFileResult::kFailed;
    } else {
        // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the S_ISREG test below
        // then refuses it.
        fd.reset(::openat(m_fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd) return DeleteFileResult::kFailed;
        if (::fstat(fd.get(), &st) != 0) {
            const int error = errno;
            fd.reset();
            errno = error;
            return DeleteFileResult::kFailed;
        }
    }
    DeleteFileResult result = DeleteFileResult::kDeleted;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISLNK(st.st_mode) ? ELOOP : EISDIR;
        result = DeleteFileResult::kFailed;
    } else {
        const auto length = static_cast<std::uint64_t>(st.st_size);
        if (size) *size = length;
        // The size is tested before the lock, so a large file that is also in use reports
        // kTooLarge. No file length reaches the default limit of UINT64_MAX.
        if (length >= sizeLimit)
            result = DeleteFileResult::kTooLarge;
        else if (m_locked ? m_locked->count(st.st_ino) != 0 : ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            result = m_locked || errno == EWOULDBLOCK ? DeleteFileResult::kInUse : DeleteFileResult::kFailed;
        else if (::unlinkat(m_fd.get(), name.c_str(), 0) != 0)
            result = DeleteFileResult::kFailed;
    }
    // Closing may change errno, which tells the caller the reason for kFailed, so it is kept
    // across the reset. The descriptor stays open until here because closing it gives up the lock
    // taken above.
    const int error = errno;
    fd.reset();
    errno = error;
    return result;
}

std::string EscapeSpaces(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == ' ')
            out += "%20";
        else
            out += c;
    }
    return out;
}

char16_t FindBadFileNameChar(std::u16string_view text)
{
    static constexpr std::u16string_view bad = u"/?:\\%#'*<>|\"";
    for (char16_t c : text)
        if (bad.find(c) != std::u16string_view::npos) return c;
    return 0;
}

char16_t FindNonNameChar(std::u16string_view text)
{
    for (char16_t c : text) {
        bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'/' ||
                  c == u'+' || c == u'-' || c == u'_';
        if (!ok) return c;
    }
    return 0;
}

std::string GetModuleDirectory()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    std::string dir = exe.parent_path().string();
    return dir.back() == '/' ? dir : dir + "/";
}

int SetAutoStart(const std::string& name)
{
    std::error_code ec;
    fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return ec.value();
    std::string exe = program.string();
    // A desktop entry is read line by line, so a line break in the path would end the Exec value
    // and start another line.
    if (exe.find_first_of("\r\n") != std::string::npos) return EINVAL;
    fs::path file = AutostartFile(name);
    fs::create_directories(file.parent_path(), ec);
    if (ec) return ec.value();
    // Written beside the target and renamed over it, so a failed write leaves an earlier entry as
    // it was. The block closes the stream before the rename.
    fs::path temp = file;
    temp += ".tmp";
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        f << "[Desktop Entry]\nType=Application\nName=" << file.stem().string() << "\nExec=" << DesktopExec(exe)
          << "\nX-GNOME-Autostart-enabled=true\n";
        if (!f.flush()) return EIO;
    }
    fs::rename(temp, file, ec);
    return ec ? ec.value() : 0;
}

int RemoveAutoStart(const std::string& name)
{
    std::error_code ec;
    fs::path file = AutostartFile(name);
    // remove returns false without an error when there was no file, and that case becomes ENOENT.
    if (!fs::remove(file, ec)) return ec ? ec.value() : ENOENT;
    return 0;
}

bool IsAutoStartSet(const std::string& name)
{
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return false;
    std::ifstream f(AutostartFile(name));
    // Made by the same DesktopExec that SetAutoStart writes with and compared as a whole line, so
    // an entry for a copy of the program in another folder gives false.
    const std::string wanted = "Exec=" + DesktopExec(program.string());
    for (std::string line; std::getline(f, line);)
        if (line == wanted) return true;
    return false;
}

}  // namespace tarvo::store
