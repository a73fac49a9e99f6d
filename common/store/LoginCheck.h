#pragma once
// The check of a typed user name and password against table USER of the
// open system database (the Client's, or Relayhub's own), shared by the
// programs' login dialogs (start-up, re-login, confirmation before closing)
// and the lock dialog, and the lookup of a user's operation rights.
//
// The first row of the name in ID order decides (names compare exactly).
// The typed password is verified against the row's stored hash
// (PasswordHash); a row in the older clear form or of lower cost is stored
// again in hashed form at its first success. A wrong name and a wrong
// password fail alike, so the answer does not tell which names exist.
//
// Failures are counted for the session: after kFreeFailures in a row each
// further try waits for a back-off that doubles with each failure (from
// kFirstBackOff up to kMaxBackOff); a success ends the run. Every failure
// is written as a LOG row and to the log file (never the password).
//
// GUI thread (the dialogs); the clock is injectable for tests.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tarvo::store {

class LoginCheck {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr int kFreeFailures = 5;
    static constexpr std::chrono::seconds kFirstBackOff{5};
    static constexpr std::chrono::seconds kMaxBackOff{300};

    enum class Status {
        Accepted,
        Refused,        // unknown name or wrong password
        Waiting,        // back-off: not checked, WaitLeft() says how long
        DatabaseError,  // USER could not be read
    };

    struct Result {
        Status status = Status::Refused;
        int right = 1;  // RIGHT of the row (Accepted)
    };

    // Texts of the LOG rows of failures: the operation ("login failed"),
    // and the place of the try ("login", "unlock", "exit") for the detail.
    struct LogTexts {
        std::u16string operation;
    };

    explicit LoginCheck(Clock clock = {});

    // Checks name and password; `place` names the dialog in the LOG row's
    // detail and the log line.
    Result Check(const std::u16string& name, const std::u16string& password, const std::u16string& place);

    // Counts a try that failed before any row was read (a name that is not
    // the expected one); false when the back-off was still running.
    bool Refuse(const std::u16string& name, const std::u16string& place);

    // Time until the next try is checked (0 when it is checked now).
    std::chrono::milliseconds WaitLeft() const;
    int Failures() const { return m_failures; }

    void SetLogTexts(LogTexts texts) { m_texts = std::move(texts); }

    // The operation-right mask (column OPERATE) of the first row of `name`
    // (UTF-8). Each program applies its own rule to it.
    struct Rights {
        enum class Lookup { Found,
                            NoSuchUser,
                            DatabaseError } lookup = Lookup::DatabaseError;
        std::uint32_t mask = 0;
    };
    static Rights OperateRights(const std::string& name);

private:
    void Failed(const std::u16string& name, const std::u16string& place);

    Clock m_clock;
    LogTexts m_texts;
    int m_failures = 0;
    std::chrono::steady_clock::time_point m_notBefore{};
};

}  // namespace tarvo::store
