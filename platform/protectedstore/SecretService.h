#pragma once
// Inside the protected store: the desktop's Secret Service
// (org.freedesktop.secrets, e.g. GNOME Keyring or KeePassXC) on the session
// bus, through libsecret. Each item carries the suite's home folder, the
// entry's section and its key as attributes, so that two homes of one user
// keep their secrets apart as their files do; items go to the default
// collection and are text.
//
// The calls wait for the service's answer, as libsecret's synchronous calls
// do (a locked collection may first show the desktop's unlock prompt). Not
// locked here: the protected store serialises its calls.

#include <optional>
#include <string>
#include <string_view>

namespace tarvo::protectedstore {

struct ProtectedKey;

struct SecretReply {
    bool reached = false;              // the service answered the call
    std::optional<std::string> value;  // Lookup: the value, when stored
    std::string error;                 // when not reached: why
};

class SecretService {
public:
    // Whether to ask the service at all: a session bus is named by
    // DBUS_SESSION_BUS_ADDRESS and TARVO_SECRET_STORE is not "file". Without
    // them no bus is looked for or started.
    static bool Wanted();

    explicit SecretService(std::string home) : m_home(std::move(home)) {}

    SecretReply Lookup(const ProtectedKey& entry) const;
    SecretReply Store(const ProtectedKey& entry, std::string_view value) const;
    // Reached also when there was nothing to remove.
    SecretReply Clear(const ProtectedKey& entry) const;

private:
    std::string m_home;
};

}  // namespace tarvo::protectedstore
