/*
 * Lists the operators of the USER table and lets them be added, changed and deleted. A click on a
 * row loads that account into the edit boxes and the rights tree and remembers the row in
 * m_selected, which modify and delete then work on. The name shown in the row is the key for
 * looking the account up again, so the list is changed only after the database has accepted a
 * write. The session's right level decides what is allowed: level 0 manages all accounts, any
 * other level can change only its own password.
 */
#include "sharedwindows/CUserManage.h"

#include <QImage>
#include <QLineEdit>

#include "lang/CLanguage2.h"
#include "store/AccessDb.h"
#include "store/CommonHelpers.h"
#include "store/PasswordHash.h"
#include "textids/Client.h"
#include "toolkit/Translate.h"
#include "ui/MessageBox.h"
#include "ui/MessageStructs.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/ControlRef.h"
#include "ui/controls/ListCtrl.h"
#include "ui/controls/TreeCtrl.h"
#include "ui/controls/TreeViewWidget.h"

#include <algorithm>
#include <utility>

namespace sharedwindows {

namespace store = tarvo::store;

CUserManage::CUserManage(ui::WindowHandle parent, Session& session, Settings settings)
    : ui::Dialog(kTemplateId, parent), m_session(session), m_settings(std::move(settings))
{
    // A list view sends NM_CLICK with a larger structure that begins with the plain header, hence
    // the cast. A click beside the rows arrives with iItem -1.
    onNotify(ui::NM_CLICK, kUserList, [this](const ui::NotifyHeader& header) {
        OnUserClick(reinterpret_cast<const ui::NmListView&>(header).iItem);
        return ui::LResult(0);
    });
    onCommand(ui::BN_CLICKED, kAdd, [this] { OnAddUser(); });
    onCommand(ui::BN_CLICKED, kModify, [this] { OnModifyUser(); });
    onCommand(ui::BN_CLICKED, kDelete, [this] { OnDeleteUser(); });
}

// Levels other than 0 and 1 get an empty text, so such an account still has its row but no level
// name.
QString CUserManage::LevelText(int right)
{
    if (right == 0)
        return tr(textids::client::kAdministrator);
    if (right == 1)
        return tr(textids::client::kUser213);
    return QString();
}

bool CUserManage::onInitDialog()
{
    ui::Dialog::onInitDialog();
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    for (int id : {kUserName, kPassword})
        if (auto* edit = control<QLineEdit>(id))
            edit->setMaxLength(kMaxText);
    // Without the account list the dialog is of no use: it reports the failure and ends as
    // cancelled before the rights tree is filled.
    if (!FillUserList()) {
        Message(193);
        endDialog(ui::IDCANCEL);
        return true;
    }
    FillRightsTree();
    return true;
}

bool CUserManage::FillUserList()
{
    const ui::ListCtrl list(getDlgItem(kUserList));
    list.setExtendedStyle(list.getExtendedStyle() | ui::LVS_EX_FULLROWSELECT);
    list.insertColumn(0, tr(textids::client::kUser169), ui::LVCFMT_CENTER, kUserColumnWidth);
    list.insertColumn(1, tr(textids::client::kRights), ui::LVCFMT_CENTER, kLevelColumnWidth);
    // Every row shows the one user picture, 32 pixels high.
    ui::ImageList pictures;
    pictures.create(kPictureSize, kPictureSize, ui::ILC_COLOR32 | ui::ILC_MASK, 1, 1);
    if (!m_settings.userPicture.isNull())
        pictures.add(m_settings.userPicture.scaled(kPictureSize, kPictureSize, Qt::IgnoreAspectRatio,
                                                   Qt::SmoothTransformation));
    list.setImageList(pictures, ui::LVSIL_SMALL);
    store::Recordset rs;
    if (!store::OpenRecordset(store::SystemDatabase(), rs, "SELECT [USERNAME], [RIGHT] FROM [USER] ORDER BY [ID]"))
        return false;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        // Rows are appended in ID order. The index returned by the insertion, not a separate
        // counter, addresses the second column.
        const int row = list.insertItem(list.getItemCount(), QString::fromStdString(rs.GetField("USERNAME").ToText()));
        list.setItemText(row, 1, LevelText(rs.GetField("RIGHT").AsInt32()));
    }
    FitUserColumns();
    return true;
}

void CUserManage::FitUserColumns()
{
    // The columns keep their widths where the names and levels fit, and
    // grow where one would be cut (a name beside the 32-pixel picture).
    const ui::ListCtrl list(getDlgItem(kUserList));
    // The inner lambda autosizes the column first and returns the measured width, then the larger
    // value is set. With a least width of 100, a measured 130 stays 130 and a measured 60 becomes
    // 100.
    for (const auto& [column, least] : {std::pair{0, kUserColumnWidth}, std::pair{1, kLevelColumnWidth}})
        list.setColumnWidth(column, std::max(least, [&] {
                                list.setColumnWidth(column, ui::LVSCW_AUTOSIZE);
                                return list.getColumnWidth(column);
                            }()));
}

void CUserManage::FillRightsTree()
{
    if (auto* tree = control<ui::TreeViewWidget>(kRightsTree))
        tree->setCheckBoxes(true);
    const ui::TreeCtrl tree(getDlgItem(kRightsTree));
    for (const RightItem& right : m_settings.rights) {
        const ui::TreeItem item = tree.insertItem(tr(right.stringId));
        // The item carries its right's bit, so the tree can be read and ticked later without going
        // back to the settings.
        tree.setItemData(item, right.bit);
        tree.setCheck(item, false);
    }
}

// False covers both a failed query and an unknown name, and account is then left unchanged. If a
// name occurs twice, the row with the lowest ID is taken.
bool CUserManage::FindAccount(const QString& name, Account& account) const
{
    store::Recordset rs;
    if (!store::OpenRecordset(store::SystemDatabase(), rs,
                              "SELECT [ID], [RIGHT], [OPERATE] FROM [USER] WHERE [USERNAME] = ? ORDER BY [ID]",
                              {name.toStdString()}))
        return false;
    rs.MoveFirst();
    if (rs.IsEOF())
        return false;
    account.id = rs.GetField("ID").AsInt32();
    account.name = name;
    account.right = rs.GetField("RIGHT").AsInt32();
    account.operate = static_cast<std::uint32_t>(rs.GetField("OPERATE").AsInt32());
    return true;
}

void CUserManage::Enable(int id, bool enable)
{
    ui::ControlRef(getDlgItem(id)).enableWindow(enable);
}

void CUserManage::Message(int stringId, const QString& argument)
{
    QString text = tr(stringId);
    // The argument replaces "%c" where the text has it and is otherwise put at the end: "Bad: %c!"
    // with "?" gives "Bad: ?!", while "Bad: " gives "Bad: ?".
    if (!argument.isEmpty())
        text = text.contains(QLatin1String("%c")) ? text.replace(QLatin1String("%c"), argument) : text + argument;
    ui::messageBox(handle(), text, ui::MB_OK | ui::MB_ICONWARNING);
}

std::uint32_t CUserManage::CheckedRights() const
{
    const ui::TreeCtrl tree(getDlgItem(kRightsTree));
    std::uint32_t rights = 0;
    // Walking the root's siblings reaches every right because FillRightsTree inserts no child
    // items. Ticked bits 1 and 4 with forced bit 8 give 13; the forced bits are added even when
    // nothing is ticked.
    for (ui::TreeItem item = tree.getRootItem(); item; item = tree.getNextSiblingItem(item))
        if (tree.getCheck(item))
            rights |= static_cast<std::uint32_t>(tree.getItemData(item));
    return rights | m_settings.forcedBits;
}

void CUserManage::OnUserClick(int row)
{
    // Stored before the test, so that a click beside the rows clears the selection and modify and
    // delete do nothing afterwards.
    m_selected = row;
    if (row < 0)
        return;
    const QString name = ui::ListCtrl(getDlgItem(kUserList)).getItemText(row, 0);
    Account account;
    if (!FindAccount(name, account))
        return;
    const ui::TreeCtrl tree(getDlgItem(kRightsTree));
    // With levelZeroHasAll, a level 0 account shows every box ticked, whatever its OPERATE value
    // holds.
    const bool all = m_settings.levelZeroHasAll && account.right == 0;
    for (ui::TreeItem item = tree.getRootItem(); item; item = tree.getNextSiblingItem(item))
        tree.setCheck(item, all || (account.operate & static_cast<std::uint32_t>(tree.getItemData(item))) != 0);
    // The level serves directly as the index in the combo box, so the box's entries must be in
    // level order.
    ui::ComboBox(getDlgItem(kLevelList)).setCurSel(account.right);

    // An ordinary operator gets only the password box and the modify button, and those only on his
    // own row. For level 0 everything is enabled except the rights tree of another or the same
    // level 0 account.
    if (m_session.Right() != 0) {
        const bool own = name == m_session.UserName();
        for (int id : {kRightsTree, kUserName, kAdd, kDelete})
            Enable(id, false);
        Enable(kPassword, own);
        Enable(kModify, own);
    } else {
        Enable(kRightsTree, account.right != 0);
        for (int id : {kUserName, kPassword, kAdd, kModify, kDelete})
            Enable(id, true);
    }
    setDlgItemText(kUserName, name);
    // The stored password is a hash and cannot be shown. The box stays empty, which OnModifyUser
    // reads as "keep the password".
    setDlgItemText(kPassword, QString());
}

bool CUserManage::CheckTexts(QString& name, const QString& password)
{
    // The trimmed name goes back to the caller through the reference and is what gets stored. The
    // password is not trimmed, since blanks in it count.
    name = name.trimmed();
    if (name.isEmpty()) {
        Message(145);
        return false;
    }
    // Without plainCharacters an empty name is the only thing refused.
    if (!m_settings.plainCharacters)
        return true;
    const std::pair<int, QString> fields[] = {{kUserName, name}, {kPassword, password}};
    for (const auto& [id, text] : fields) {
        const std::u16string wide = text.toStdU16String();
        // Both searches return 0 when they find nothing. The second runs only if the first found
        // nothing, so one character is reported at a time.
        char16_t bad = store::FindBadFileNameChar(wide);
        if (!bad)
            bad = store::FindNonNameChar(wide);
        if (bad) {
            Message(250, QString(QChar(bad)));
            // The refused text is selected, so typing replaces it.
            if (auto* edit = control<QLineEdit>(id)) {
                edit->setFocus();
                edit->setSelection(0, 100);
            }
            return false;
        }
    }
    return true;
}

void CUserManage::OnAddUser()
{
    QString name = getDlgItemText(kUserName);
    const QString password = getDlgItemText(kPassword);
    if (m_session.Right() != 0) {
        Message(214);
        return;
    }
    if (!CheckTexts(name, password))
        return;
    const std::uint32_t rights = CheckedRights();
    Account existing;
    if (FindAccount(name, existing)) {
        Message(167);
        return;
    }
    // An empty result means that hashing failed, and then no row is written. New accounts are
    // always created with level 1, which is why the list row below uses LevelText(1).
    const std::string stored = store::PasswordHash::Make(password.toStdString());
    if (stored.empty() ||
        !store::ExecuteSql(store::SystemDatabase(),
                           "INSERT INTO [USER] ([USERNAME], [PASSWORD], [RIGHT], [OPERATE]) VALUES (?, ?, 1, ?)",
                           {name.toStdString(), stored, static_cast<std::int32_t>(rights)}))
        return;
    const ui::ListCtrl list(getDlgItem(kUserList));
    const int row = list.insertItem(list.getItemCount(), name);
    list.setItemText(row, 1, LevelText(1));
    list.setItemState(row, ui::LVIS_SELECTED | ui::LVIS_FOCUSED, ui::LVIS_SELECTED | ui::LVIS_FOCUSED);
    // Selecting a row from code sends no NM_CLICK, so m_selected is set by hand. Modify and delete
    // can then act on the new account at once.
    m_selected = row;
    FitUserColumns();
}

void CUserManage::OnModifyUser()
{
    if (m_selected < 0)
        return;
    const ui::ListCtrl list(getDlgItem(kUserList));
    const QString oldName = list.getItemText(m_selected, 0);
    QString name = getDlgItemText(kUserName);
    const QString password = getDlgItemText(kPassword);
    const bool own = oldName == m_session.UserName();
    Account account;
    if (m_session.Right() != 0) {
        // An ordinary operator changes his own password only.
        if (!own)
            return;
        // Whatever the name box holds, an ordinary operator keeps his name, so the rename steps
        // below do not apply to him.
        name = oldName;
    }
    if (!CheckTexts(name, password))
        return;
    // The new name is looked up only if it differs, otherwise the account would collide with
    // itself. The lookup of the old name must come second, because it leaves in account the row
    // whose ID and rights are used below.
    if (name != oldName && FindAccount(name, account)) {
        Message(167);
        return;
    }
    if (!FindAccount(oldName, account))
        return;
    // The setting is both switch and text: 0 turns the rule off, any other value is the string ID
    // of the message shown.
    if (m_settings.ownRenameNeedsPassword && own && name != oldName && password.isEmpty()) {
        Message(m_settings.ownRenameNeedsPassword);
        return;
    }
    // The tree counts only for level 0. An ordinary operator keeps his stored rights plus the
    // forced bits. The cast to a signed column value keeps the bits, and FindAccount casts them
    // back.
    const std::int32_t rights = static_cast<std::int32_t>(
        m_session.Right() != 0 ? account.operate | m_settings.forcedBits : CheckedRights());
    bool written = false;
    // An empty password box leaves the PASSWORD column out of the update, so the old password
    // stays valid.
    if (password.isEmpty()) {
        written = store::ExecuteSql(store::SystemDatabase(),
                                    "UPDATE [USER] SET [USERNAME] = ?, [OPERATE] = ? WHERE [ID] = ?",
                                    {name.toStdString(), rights, account.id});
    } else {
        const std::string stored = store::PasswordHash::Make(password.toStdString());
        written = !stored.empty() &&
                  store::ExecuteSql(store::SystemDatabase(),
                                    "UPDATE [USER] SET [USERNAME] = ?, [PASSWORD] = ?, [OPERATE] = ? WHERE [ID] = ?",
                                    {name.toStdString(), stored, rights, account.id});
    }
    if (!written)
        return;
    // The session is told only after the write succeeded, and only if the operator's own name or
    // password changed. The password passed on is the typed text, not the hash.
    if (own && (name != oldName || !password.isEmpty()))
        m_session.OwnAccountChanged(name, password);
    if (name != oldName) {
        list.setItemText(m_selected, 0, name);
        FitUserColumns();
    }
}

void CUserManage::OnDeleteUser()
{
    if (m_selected < 0 || m_session.Right() != 0)
        return;
    const QString name = ui::ListCtrl(getDlgItem(kUserList)).getItemText(m_selected, 0);
    Account account;
    if (FindAccount(name, account)) {
        // The level is read fresh from the database, not from the list, and a level 0 account is
        // never deleted here.
        if (account.right == 0) {
            Message(216);
            return;
        }
        if (!store::ExecuteSql(store::SystemDatabase(), "DELETE FROM [USER] WHERE [ID] = ?", {account.id}))
            return;
    }
    // Also reached when the account was not found: its row is then just taken off the list.
    ui::ListCtrl(getDlgItem(kUserList)).deleteItem(m_selected);
    // The rows below have moved up by one, so the old index would now point at a different
    // account.
    m_selected = -1;
    setDlgItemText(kUserName, QString());
    setDlgItemText(kPassword, QString());
}

}  // namespace sharedwindows
