#pragma once
// Test helper: runs the sqlcipher command-line shell on a database file and
// returns what it printed (stdout and stderr together).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace tarvo::db::testing {

struct CliResult {
    int status = -1;
    std::string output;
};

// Feeds `script` to the shell; a non-empty password is given first with
// PRAGMA key. Paths and passwords of tests hold no single quote.
inline CliResult RunSqlcipher(const std::string& dbPath, const std::string& password, const std::string& script)
{
    std::string scriptPath = (std::filesystem::temp_directory_path() /
                              ("tarvo_cli_" + std::to_string(::getpid()) + ".sql"))
                                 .string();
    {
        std::ofstream f(scriptPath);
        if (!password.empty()) f << "PRAGMA key = '" << password << "';\n";
        f << script << "\n";
    }
    std::string cmd = "sqlcipher -batch '" + dbPath + "' < '" + scriptPath + "' 2>&1";
    CliResult r;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
        r.status = ::pclose(p);
    }
    std::filesystem::remove(scriptPath);
    return r;
}

}  // namespace tarvo::db::testing
