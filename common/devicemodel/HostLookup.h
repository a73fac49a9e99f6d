#pragma once
// Host names of device rows turned into the dotted IPv4 address Devlink is
// given. Thread-safe (getaddrinfo); blocks for the resolver's time.

#include <string>

namespace devicemodel {

// The first IPv4 address of a host name (or a dotted address as it is),
// dotted; empty when it is empty or does not resolve. Inside a KnownHost
// scope of the calling thread for the name, that scope's answer, at once.
std::string ResolveIPv4(const char* host);

// A host name looked up beforehand and what the lookup answered (dotted;
// empty: it did not resolve). While the scope lasts, ResolveIPv4 of that
// name on this thread gives the answer without asking the resolver again:
// a thread that must not wait on the resolver (the GUI thread) looks the
// name up on a worker, then calls the device operation in such a scope.
// Other names are looked up as ever. Scopes nest; each belongs to the
// thread that made it.
class KnownHost {
public:
    KnownHost(std::string name, std::string address);
    ~KnownHost();
    KnownHost(const KnownHost&) = delete;
    KnownHost& operator=(const KnownHost&) = delete;

private:
    friend std::string ResolveIPv4(const char* host);
    std::string m_name;
    std::string m_address;
    const KnownHost* m_outer;
};

}  // namespace devicemodel
