#pragma once
// The user management (dialog 149): lists the operator accounts of [USER]
// of the relay database; a level-0 operator adds, renames and deletes
// ordinary (level-1) accounts and sets their operation rights; every
// operator changes his own password. Every change is written at once.
//
// Passwords are stored in their hashed form only, so the password field
// never shows a stored password: it starts empty, and Modify with it empty
// keeps the stored one. An ordinary operator may change only his own row's
// password, whatever the controls say. When the logged-in operator's own
// row changes, the program's operator (name and relay credentials) changes
// with it; renaming it needs the password typed.
// GUI thread.

#include <QString>
#include <cstdint>

#include "ui/Dialog.h"

namespace relayhub {

class CVQ_RelayhubApp;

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
    // The picture beside every user name: bitmaps/181.png of the program's
    // folder, as a 32 x 32 thumbnail.
    static constexpr int kUserPicture = 181;
    static constexpr int kPictureSize = 32;
    // The operation rights the tree offers, in its order, with their labels.
    struct RightItem {
        std::uint32_t bit;
        int stringId;
    };
    static constexpr RightItem kRights[] = {{0x4, 219}, {0x8, 228}, {0x10, 221}, {0x20, 222}, {0x80, 224}, {0x100, 225}};

    CUserManage(ui::WindowHandle parent, CVQ_RelayhubApp& app);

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
    void FillRightsTree();
    void OnUserClick(int row);
    void OnAddUser();
    void OnModifyUser();
    void OnDeleteUser();
    // The trimmed name and the password pass the character checks; else
    // the message, with the field focused. False when refused.
    bool CheckTexts(QString& name, const QString& password);
    std::uint32_t CheckedRights() const;
    void Enable(int id, bool enable);
    void Message(int stringId, const QString& argument = QString());
    static QString LevelText(int right);

    CVQ_RelayhubApp& m_app;
    int m_selected = -1;
};

}  // namespace relayhub
