// The names Wirelib exports: the shared library's dynamic symbols hold the
// callbacks under both their names and the text form of easySetopt, and a
// program linked against the library calls them.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/RunProgram.h"
#include "support/TestFiles.h"
#include "wirelib/CurlSocket.h"

namespace {

namespace fs = std::filesystem;

// The demangled text of `nm -DC` for the defined symbols of a library.
std::string ExportedSymbols(const std::string& library)
{
    const fs::path out = fs::temp_directory_path() / ("wirelib_nm_" + std::to_string(::getpid()) + ".txt");
    tarvo::testsupport::Redirect redirect;
    redirect.out = out;
    EXPECT_EQ(tarvo::testsupport::RunProgram({"nm", "-DC", "--defined-only", library}, redirect), 0);
    const std::string text = tarvo::testsupport::ReadText(out);
    fs::remove(out);
    return text;
}

TEST(WirelibExports, CallbacksAndTextOptionByTheirNames)
{
    const std::string symbols = ExportedSymbols(WIRELIB_LIBRARY);
    for (const char* name : {"CurlSocket::call_wirte_func(char*, unsigned long, unsigned long, void*)",
                             "CurlSocket::header_callback(char*, unsigned long, unsigned long, void*)",
                             "CurlSocket::call_wirte_file_func(char*, unsigned long, unsigned long, void*)",
                             "CurlSocket::easySetopt(int, long)", "CurlSocket::easySetopt(int, char const*)"})
        EXPECT_NE(symbols.find(name), std::string::npos) << name;

    // header_callback collects as call_wirte_func does.
    char line[] = "HTTP/1.1 200 OK\r\n";
    std::string header;
    EXPECT_EQ(CurlSocket::header_callback(line, 1, sizeof line - 1, &header), sizeof line - 1);
    EXPECT_EQ(CurlSocket::call_wirte_func(line, sizeof line - 1, 1, &header), sizeof line - 1);
    EXPECT_EQ(header, std::string(line) + line);
}

}  // namespace
