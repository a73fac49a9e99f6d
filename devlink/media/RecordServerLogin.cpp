/*
 * Looks up user and password separately in the suite's config file, so that either can be set
 * while the other keeps its default.
 */
#include "media/RecordServerLogin.h"

#include "paths/Paths.h"
#include "profile/Profile.h"

namespace devlink {

RecordServerLogin LoadRecordServerLogin()
{
    const std::filesystem::path config = tarvo::paths::Home() / "Data" / "config.ini";
    return {GetPrivateProfileString("RecordServer", "user", kShippedRecordServerLogin, config),
            GetPrivateProfileString("RecordServer", "password", kShippedRecordServerLogin, config)};
}

}  // namespace devlink
