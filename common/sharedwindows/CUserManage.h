#pragma once
// The user management (dialog 149): lists the operator accounts of [USER]
// of the program's database; a level-0 operator adds, renames and deletes
// ordinary (level-1) accounts and sets their operation rights; every
// operator changes his own password. Every change is written at once, by
// the row's ID with bound parameters. The Client and Relayhub show it, each
// with its own rights and picture (Settings).
//
// Passwords are stored in their hashed form only, so the password field
// never shows a stored password: it starts empty, and Modify with it empty
// keeps the stored one. The handlers check who acts, not only the
// controls: an ordinary operator may change only his own row's password.
// When the logged-in operator's own row changes, the program's session
// hears of it (Session::OwnAccountChanged).
// GUI thread.

#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

#include "ui/Dialog.h"

namespace sharedwindows {

class CUserManage : public ui::Dialog {
public:
    static constexpr int kTemplateId = 149;
    enum Control {
        kUserList = 1009,
        kUserName = 1087,
        kPassword = 1088,
        kRightsTree = 1109,
        kAdd = 1091,
        kModify = 1070,
        kDelete = 1089,
        kLevelList = 1086,
    };
    static constexpr int kMaxText = 31;
    static constexpr int kPictureSize = 32;
    // The user list's columns: the user and the user's level, at least.
    static constexpr int kUserColumnWidth = 80;
    static constexpr int kLevelColumnWidth = 100;
    // An operation right the tree offers, with its label.
    struct RightItem {
        std::uint32_t bit;
        int stringId;
    };
    struct Settings {
        std::vector<RightItem> rights;  // in the tree's order
        std::uint32_t forcedBits = 0;   // set in every mask the dialog stores
        // A level-0 row shows every item checked (and stores them all).
        bool levelZeroHasAll = false;
        // Names and passwords must be plain name characters (message 250).
        bool plainCharacters = false;
        // Renaming one's own row needs the password typed: this message
        // otherwise (0: no such rule).
        int ownRenameNeedsPassword = 0;
        QImage userPicture;  // beside every user name, scaled to 32 x 32
    };
    // The logged-in operator as the program holds him.
    class Session {
    public:
        virtual ~Session() = default;
        virtual int Right() const = 0;  // 0 for an administrator
        virtual QString UserName() const = 0;
        // His own row now has this name and, when not empty, this password.
        virtual void OwnAccountChanged(const QString& name, const QString& password) = 0;
    };

    CUserManage(ui::WindowHandle parent, Session& session, Settings settings);

protected:
    bool onInitDialog() override;

private:
    struct Account {
        int id = 0;
        QString name;
        int right = 1;
        std::uint32_t operate = 0;
    };
    // The first account of the name (exact comparison); false when there is
    // none or [USER] cannot be read.
    bool FindAccount(const QString& name, Account& account) const;
    bool FillUserList();
    // Widens a column of the user list whose names or levels it would cut.
    void FitUserColumns();
    void FillRightsTree();
    void OnUserClick(int row);
    void OnAddUser();
    void OnModifyUser();
    void OnDeleteUser();
    // The trimmed name and the password pass the checks; else the message,
    // with the field focused. False when refused.
    bool CheckTexts(QString& name, const QString& password);
    std::uint32_t CheckedRights() const;
    void Enable(int id, bool enable);
    void Message(int stringId, const QString& argument = QString());
    static QString LevelText(int right);

    Session& m_session;
    const Settings m_settings;
    int m_selected = -1;
};

}  // namespace sharedwindows
