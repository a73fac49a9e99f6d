/*
 * Reads and writes whole files through iostreams, and builds the two folder readers on ReadText.
 * Those collect the paths first and sort them, because directory_iterator promises no order. A
 * folder that cannot be opened for listing gives an empty result through the error_code, whereas
 * MakePrivateFolder uses the throwing overloads, so a folder that cannot be made raises an
 * exception.
 */
#include "support/TestFiles.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace tarvo::testsupport {

std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The empty braces are the end-of-stream iterator. A stream that did not open equals it at
    // once, hence the empty result.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> LogLines(const std::filesystem::path& folder)
{
    std::set<std::filesystem::path> files;  // day files sort by name
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().extension() == ".log")
            files.insert(e.path());
    std::vector<std::string> lines;
    for (const auto& file : files) {
        std::istringstream in(ReadText(file));
        // getline drops the newline and keeps empty lines: "a\n\nb" gives "a", "" and "b".
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    return lines;
}

std::string ReadFolderText(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::string text;
    for (const auto& file : files)
        text += ReadText(file);
    return text;
}

std::filesystem::path MakePrivateFolder(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    // Replace sets exactly owner read, write and search, also on a folder that existed with wider
    // permissions.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    return folder;
}

void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace tarvo::testsupport
