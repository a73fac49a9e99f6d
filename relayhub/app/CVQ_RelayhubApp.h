#pragma once
// Relayhub's application object: the start in its order (title, one
// instance, log folder, database with its restore and backup, the
// administrator's first password, relay engine, the operator's login, the frame and the login record), the run
// of the message loop until the frame's exit, the shutdown, and the
// services of the frame and its dialogs (the logged-in operator and the
// operation-right test). GUI thread only.

#include <QString>
#include <memory>

#include "relayhub/core/RelayCredentials.h"
#include "sharedwindows/CLogin.h"
#include "store/LoginCheck.h"

namespace relayhub {

class CMainFrame;

class CVQ_RelayhubApp {
public:
    static constexpr int kProgramNumber = 13;
    static constexpr int kTitleMax = 127;

    CVQ_RelayhubApp();
    ~CVQ_RelayhubApp();

    // Steps of the start; false ends the program (nothing was left running).
    bool InitInstance();
    // Runs until the frame has closed; the exit code: 1 when the start
    // failed for a reason other than another running instance or a
    // cancelled login. SIGTERM ends it as the exit command does, without
    // the right and the question.
    int Run();
    // Stops the engine's library and the log.
    int ExitInstance();

    // 1 when the logged-in operator holds the bit of [USER].OPERATE; else 0
    // (with message 191 when `showRefusal`; 193 when [USER] cannot be read).
    int CheckOperateRight(int bit, int showRefusal);

    // The operator of the last login; relay clients are checked against
    // the credentials, which keep no clear password.
    void SetOperator(const QString& user, const QString& password, int right);
    const QString& UserName() const { return m_user; }
    int Right() const { return m_right; }
    const RelayCredentials& Credentials() const { return m_credentials; }
    // The check of logins and of the lock for this run of the program.
    tarvo::store::LoginCheck& Logins() { return m_logins; }
    // Relayhub's form of the login dialog: [REMEMBERME-TRANS] and its own
    // key of the protected store, checked by `logins` (the program's Logins()).
    static CLogin::Form LoginForm(tarvo::store::LoginCheck& logins);

    const QString& Title() const { return m_title; }
    CMainFrame* Frame() const { return m_frame.get(); }

    // The texts and templates of the program (language 13); before any window.
    static void LoadResources();
    // The window title: [STRING] "Relayhub" of Data/config.ini, at most 127
    // characters; "Relayhub" when not set.
    static QString ReadTitle();

private:
    // An administrator without a password (a new database) is asked for
    // one, as at the Client's first run; where nobody can answer, that is
    // logged and the login decides. False ends the start: cancelled, or
    // not stored.
    bool AskAdministratorPassword();

    QString m_title;
    QString m_user;
    int m_right = 0;
    RelayCredentials m_credentials;
    tarvo::store::LoginCheck m_logins;
    std::unique_ptr<CMainFrame> m_frame;
    bool m_engineSetUp = false;
    bool m_logStarted = false;
    bool m_startFailed = false;  // the database or the frame failed at the start
};

}  // namespace relayhub
