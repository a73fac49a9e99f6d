#include "RecordServerLogin.h"

#include "paths/Paths.h"
#include "profile/Profile.h"

namespace devlink {

RecordServerLogin LoadRecordServerLogin()
{
    const std::filesystem::path config = tarvo::paths::Home() / "Data" / "config.ini";
    return {GetPrivateProfileString("RecordServer", "user", "tvkor", config),
            GetPrivateProfileString("RecordServer", "password", "tvkor", config)};
}

}  // namespace devlink
