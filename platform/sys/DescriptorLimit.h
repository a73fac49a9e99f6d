#pragma once
// The process's limit of open descriptors, and what it holds of them, which
// bound how many connections a server can hold at once.

namespace tarvo::sys {

// Raises the soft limit of open descriptors to the hard one (once is
// enough; later calls change nothing) and gives the soft limit now in force.
int RaiseDescriptorLimit();

// The descriptors this process holds open now (from /proc/self/fd); 0 when
// that cannot be read.
int OpenDescriptorCount();

}  // namespace tarvo::sys
