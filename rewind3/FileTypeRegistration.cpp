/*
 * Makes the program the desktop's handler for record files by writing under the user's data
 * folder: a desktop entry, a default in mimeapps.list and a MIME package. RegisterRecordFileType
 * runs the steps in that order and may be called again, since unchanged content isn't rewritten.
 * WriteIfChanged tells it whether the MIME package was written; that or a missing mime.cache makes
 * it run update-mime-database and wait for the command to end.
 */
#include "rewind3/FileTypeRegistration.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "profile/Profile.h"

extern char** environ;

namespace rewind3 {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDesktopFile = "tarvo-rewind3.desktop";
constexpr std::string_view kDefaultsSection = "Default Applications";

// One argument of an Exec key: quoted, with '"', '`', '$' and '\\' escaped
// inside the quotes, then '\\' escaped again and '%' doubled as every
// desktop entry string needs.
std::string ExecArgument(const std::string& text)
{
    // A dollar sign shows the two passes: $ becomes \$ inside the quotes and then \\$ in the file;
    // a backslash ends up as four.
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (const char c : quoted) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '%')
            out += "%%";
        else
            out += c;
    }
    return out;
}

std::string DesktopEntry(const fs::path& program)
{
    // The %f is added after ExecArgument, so it stays a field code for the opened file, while a
    // percent sign in the program's path is doubled.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Rewind3\n"
           "Comment=Plays Tarvo record files\n"
           "Exec=" +
           ExecArgument(program.string()) + " %f\n"
                                            "Terminal=false\n"
                                            "NoDisplay=true\n"
                                            "MimeType=" +
           std::string(kRecordMimeType) + ";\n";
}

std::string MimePackage()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           "  <mime-type type=\"" +
           std::string(kRecordMimeType) + "\">\n"
                                          "    <comment>Tarvo record file</comment>\n"
                                          "    <glob pattern=\"*.h264\"/>\n"
                                          "    <magic priority=\"60\">\n"
                                          "      <match type=\"string\" offset=\"0\" value=\"Kestrovanel\"/>\n"
                                          "    </magic>\n"
                                          "  </mime-type>\n"
                                          "</mime-info>\n";
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes `text` unless the file already holds it. True when it wrote.
bool WriteIfChanged(const fs::path& path, const std::string& text)
{
    // A false result means either that the file was up to date or that writing failed; the caller
    // can't tell the two apart.
    std::error_code ec;
    if (fs::is_regular_file(path, ec) && ReadText(path) == text)
        return false;
    fs::create_directories(path.parent_path(), ec);
    // The temporary file lies in the target's folder, so the rename stays on one file system and
    // readers see the old or the new text, not half of it. The process ID keeps two running copies
    // apart.
    const fs::path temp = path.string() + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushed before the test, so that a write error such as a full disk shows up while the
        // old file is still in place.
        out.flush();
        if (!out) {
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

// Runs update-mime-database on the folder and waits for it; output dropped.
void UpdateMimeDatabase(const fs::path& mimeFolder)
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return;
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string folder = mimeFolder.string();
    char program[] = "update-mime-database";
    char* argv[] = {program, const_cast<char*>(folder.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        // A signal may interrupt the wait; repeating it makes sure that the child is collected.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

fs::path XdgDataHome()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative path counts as unset, here and for HOME; with neither usable the result is
    // /.local/share.
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    return fs::path(home && home[0] == '/' ? home : "/") / ".local" / "share";
}

void RegisterRecordFileType(const fs::path& program)
{
    const fs::path data = XdgDataHome();
    const fs::path applications = data / "applications";
    WriteIfChanged(applications / kDesktopFile, DesktopEntry(program));
    const fs::path defaults = applications / "mimeapps.list";
    if (GetPrivateProfileString(kDefaultsSection, kRecordMimeType, "", defaults) != kDesktopFile)
        WritePrivateProfileString(kDefaultsSection.data(), kRecordMimeType, kDesktopFile.data(), defaults);
    std::error_code ec;
    const bool typeChanged = WriteIfChanged(data / "mime" / "packages" / "tarvo-rewind3.xml", MimePackage());
    // A missing cache counts too, so the database is still built when an earlier run wrote the
    // package but left no cache.
    if (typeChanged || !fs::exists(data / "mime" / "mime.cache", ec))
        UpdateMimeDatabase(data / "mime");
}

}  // namespace rewind3
