#pragma once
// One connection to a database file, encrypted with SQLCipher when a
// password is given. Not thread-safe: one thread at a time uses a Database
// (callers serialise with their own lock).

#include <memory>
#include <string>

struct sqlite3;

namespace tarvo::db {

class Statement;

class Database {
public:
    enum class Mode { OpenExisting,
                      CreateIfMissing };

    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the file with the password (empty: an unencrypted file) and
    // proves that the key fits and the file is sound (quick_check). On
    // failure the object stays closed and LastError() tells why.
    bool Open(const std::string& path, const std::string& password, Mode mode = Mode::OpenExisting);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }
    const std::string& Path() const { return m_path; }

    // Runs statements without parameters (schema, pragmas, transactions).
    bool Exec(const std::string& sql);
    // Prepares exactly one statement (text after it is refused); an invalid
    // Statement on failure (LastError()).
    Statement Prepare(const std::string& sql);

    // Copies the whole database into destPath with SQLite's online backup
    // (consistent while other statements run on this connection). The copy
    // is written to destPath + ".part", verified and renamed over destPath,
    // so a failed backup leaves destPath as it was.
    bool BackupTo(const std::string& destPath, const std::string& password);

    // "ok" from PRAGMA integrity_check.
    bool IntegrityOk();
    long long LastInsertRowId() const;
    int Changes() const;

    const std::string& LastError() const { return m_error; }
    // True when the last failure may pass by itself: the file is locked or
    // busy, or could not be opened or read for the moment (an I/O error).
    // False for a file that is no database, a wrong key, a damaged file.
    bool LastFailureMayPass() const { return m_mayPass; }
    sqlite3* Handle() const { return m_db; }

    // Library's SQLCipher version; empty when the binary was linked against
    // a plain SQLite (then no file can be encrypted).
    static std::string CipherVersion();

private:
    friend class Statement;
    bool Fail(const std::string& what);

    sqlite3* m_db = nullptr;
    std::string m_path;
    std::string m_error;
    bool m_mayPass = false;
};

// Removes a database file with its journal files (-journal, -wal, -shm);
// a stale hot journal beside a restored file would otherwise be rolled back
// into it.
void RemoveDatabaseFiles(const std::string& path);

}  // namespace tarvo::db
