#pragma once
// Whole-file reads and writes for tests. A file that cannot be opened reads
// as empty; a failed write leaves what was written.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvo::testsupport {

std::vector<uint8_t> ReadFile(const std::filesystem::path& path);
std::string ReadText(const std::filesystem::path& path);
// The lines of every log file in a log folder (see log/Log.h), oldest
// file first; none when the folder is missing.
std::vector<std::string> LogLines(const std::filesystem::path& folder);
// The texts of the regular files in the folder (a log folder), in the order
// of their names; empty when there is none.
std::string ReadFolderText(const std::filesystem::path& folder);
// Creates the folder (and its parents), readable by its owner only, as the
// programs' folder of locks and window lists (XDG_RUNTIME_DIR) must be;
// gives its path.
std::filesystem::path MakePrivateFolder(const std::filesystem::path& folder);
// Creates or truncates the file.
void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size);

}  // namespace tarvo::testsupport
