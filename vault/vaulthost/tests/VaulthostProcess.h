#pragma once
// The vaulthost program as a child process of a test, with this process's
// environment (TARVO_HOME, XDG_RUNTIME_DIR) and extra variables. Ended with
// SIGTERM when the object goes.

#include <string>
#include <vector>

#include "support/ChildProgram.h"

namespace vaulthost::testing {

class VaulthostProcess : public tarvo::testsupport::ChildProgram {
public:
    // Starts the program; pid() is 0 when it did not start.
    explicit VaulthostProcess(const std::vector<std::string>& extraEnvironment)
        : ChildProgram(VAULTHOST_EXE, {}, extraEnvironment)
    {
    }
};

}  // namespace vaulthost::testing
