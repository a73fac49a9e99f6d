#pragma once
// Relayhub's user management: the shared dialog (sharedwindows::CUserManage) with
// the relay's rights, its user picture, plain-character names and
// passwords, and the relay credentials following the logged-in operator's
// own row (renaming it needs the password typed). GUI thread.

#include "sharedwindows/CUserManage.h"

namespace relayhub {

class CVQ_RelayhubApp;

class CUserManage : public sharedwindows::CUserManage {
public:
    // The picture beside every user name: bitmaps/181.png of the program's
    // folder.
    static constexpr int kUserPicture = 181;
    static constexpr RightItem kRights[] = {{0x4, 219}, {0x8, 228}, {0x10, 221}, {0x20, 222}, {0x80, 224}, {0x100, 225}};

    CUserManage(ui::WindowHandle parent, CVQ_RelayhubApp& app);

private:
    class AppSession : public Session {
    public:
        explicit AppSession(CVQ_RelayhubApp& app) : m_app(app) {}
        int Right() const override;
        QString UserName() const override;
        void OwnAccountChanged(const QString& name, const QString& password) override;

    private:
        CVQ_RelayhubApp& m_app;
    };
    static Settings RelaySettings();

    AppSession m_appSession;
};

}  // namespace relayhub
