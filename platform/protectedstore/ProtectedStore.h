#pragma once
// The suite's store of the secrets it must be able to read back (the
// remembered login passwords, the mail password, the default device
// login). It stands where the programs keep such values in the platform's
// per-user protected form.
//
// Where the desktop's Secret Service runs (SecretService::Wanted: a session
// bus, and TARVO_SECRET_STORE is not "file"), values are kept there, one
// item per entry and home. Everywhere else, and once a call of the process
// went unanswered (logged once, without values), they are kept
// in one profile file, Data/protected.ini below the suite's home, that only
// its owner may read. The file is written only when the service cannot
// take a value, so a value found in it is the newest: a Get with the
// service answering moves it there and takes it out of the file (the file
// goes once it holds nothing), and a Set there removes the file's copy.
//
// Reading the file: only a regular file owned by this user without access
// for group or others (0600 or stricter) is read. Any other file (another
// owner, a wider mode, a link, a folder) is ignored as if empty, and that
// is logged with the path and the reason, never with a value.
// Writing it: the whole file goes through a temporary file of mode 0600 and
// a rename; a link in its place is replaced, never followed. A write over
// an ignored file starts from an empty file: nothing of it is carried over.
// Values are kept byte for byte (blanks and quotes included); a line break
// cannot be stored.
//
// Calls from any thread are serialised by one process-wide lock. A call
// waits for the Secret Service's answer (its unlock prompt, when the
// collection is locked).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::protectedstore {

// An entry of the store.
struct ProtectedKey {
    const char* section;
    const char* key;
};

// The entries the suite keeps.
inline constexpr ProtectedKey kRememberedLoginPassword{"REMEMBERME", "password"};
inline constexpr ProtectedKey kRelayhubRememberedLoginPassword{"REMEMBERME-TRANS", "password"};

class ProtectedStore {
public:
    // The store of the suite's home (tarvo::paths::Home()).
    ProtectedStore();
    // The store of another home folder.
    explicit ProtectedStore(const std::filesystem::path& home);

    const std::filesystem::path& File() const { return m_file; }

    // The value; nothing when it is not stored or the file is ignored.
    std::optional<std::string> Get(const ProtectedKey& entry) const;
    // False for a value with a line break or when the file cannot be written.
    bool Set(const ProtectedKey& entry, std::string_view value);
    // True also when there was nothing to remove; false when the file
    // cannot be written.
    bool Remove(const ProtectedKey& entry);

private:
    std::string m_home;  // the home as the Secret Service's items name it
    std::filesystem::path m_file;
};

}  // namespace tarvo::protectedstore
