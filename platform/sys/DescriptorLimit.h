#pragma once
// The process's limit of open descriptors, which bounds how many
// connections a server can hold at once.

namespace tarvo::sys {

// Raises the soft limit of open descriptors to the hard one (once is
// enough; later calls change nothing) and gives the soft limit now in force.
int RaiseDescriptorLimit();

}  // namespace tarvo::sys
