#pragma once
// The most connections one client address may hold on the relay port, so
// that one host cannot take the threads and descriptors the other viewers
// need: Data/config.ini, section [Relayhub], key "max connections per
// address"; 0 is no limit. A client workstation holds two connections per
// relayed live view (the stream and its message connection), so the
// default leaves room for several full panes of 72.

namespace relayhub {

inline constexpr int kDefaultMaxConnectionsPerAddress = 512;
inline constexpr int kMostConnectionsPerAddress = 65535;

// The setting; the default when it is missing, and also (with a log line)
// when it is not a whole number from 0 to kMostConnectionsPerAddress.
int MaxConnectionsPerAddress();

}  // namespace relayhub
