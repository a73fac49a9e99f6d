/*
 * Copies the start block and ends its three strings, cutting the last character of a full field.
 */
#include "core/ClientStartParams.h"

namespace devlink {

ClientStartParams CopyStartParams(const ClientStartParams& params)
{
    ClientStartParams copy = params;
    copy.address[sizeof(copy.address) - 1] = '\0';
    copy.user[sizeof(copy.user) - 1] = '\0';
    copy.password[sizeof(copy.password) - 1] = '\0';
    return copy;
}

}  // namespace devlink
