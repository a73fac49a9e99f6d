/*
 * Edits the mail settings of the configuration record and sends a test mail with the values
 * currently entered. onInitDialog copies the record into members and controls, and SaveSmtpPage
 * copies them back. SendTestMail takes a snapshot of the settings and runs the sending as a job,
 * with the dialog disabled until FinishTestMail gets one result per recipient tried. EndTestMail
 * lets a caller wait for a running test: it skips the remaining recipients and runs the caller's
 * action once the job has finished.
 */
#include "client/dialogs/CSmtpConfigDlg.h"

#include <utility>
#include <vector>

#include "client/shell/MailSender.h"
#include "lang/CLanguage2.h"
#include "ui/Codes.h"
#include "ui/DataExchange.h"
#include "ui/MessageBox.h"
#include "ui/controls/Edit.h"
#include "ui/controls/TreeCtrl.h"
#include "ui/controls/TreeViewWidget.h"
#include "wirelib/SmtpSocket.h"

namespace client {

namespace {

constexpr int kStrTest = 350;        // "测试": the test button and the test mail's subject and body
constexpr int kStrSendFailed = 351;  // "Fail to send email to%s ."
constexpr int kStrSendDone = 352;    // "Success to send email to%s ."

// Why a recipient's test mail failed: the text that follows its line.
constexpr int kStrNotAnAddress = 9710;
constexpr int kStrNoServer = 9711;
constexpr int kStrNoAnswer = 9712;
constexpr int kStrLoginRefused = 9713;
constexpr int kStrSenderRefused = 9714;
constexpr int kStrRecipientRefused = 9715;
constexpr int kStrTlsFailed = 9716;
constexpr int kStrLoginNeedsTls = 9717;
constexpr int kStrUnsafeText = 9718;
constexpr int kStrMailRefused = 9719;
constexpr int kStrFailedBecause = 9720;  // the failure line, then the reason

// It shares the result field with SendMail's codes, so it must differ from each of them.
constexpr int32_t kNotAnAddress = 1;  // the part has no at sign: not sent

// The reason's text by the code SendMail gave: SmtpSocket's codes, -1
// without a connection.
int FailureReason(int32_t code)
{
    // Several codes share one text, and a code without its own case falls to the general refusal.
    // 0 means success and is sorted out by FinishTestMail before this is called.
    switch (code) {
    case kNotAnAddress: return kStrNotAnAddress;
    case -1: return kStrNoServer;
    case -3: return kStrNoAnswer;
    case -6:
    case -7:
    case -8:
    case -9:
    case 535: return kStrLoginRefused;
    case 553: return kStrSenderRefused;
    case 10: return kStrRecipientRefused;
    case -17:
    case -18: return kStrTlsFailed;
    case SmtpSocket::kLoginNeedsTls: return kStrLoginNeedsTls;
    case -16: return kStrUnsafeText;
    default: return kStrMailRefused;
    }
}

// The event tree's items in order: their text and their Field28 bit.
struct EventItem {
    int text;
    // Each item needs its own bit, since SaveSmtpPage ORs the checked ones together.
    int bit;
};
constexpr EventItem kEventItems[] = {
    {337, 0x1},
    {338, 0x2},
    {339, LocalCfgRecord::kMailDiskFull},
    {340, 0x4},
    {341, 0x20},
    {342, 0x8},
};

QString Tr(int id) { return CLanguage2::instance()->TranslateString(id); }

std::string Utf8(const QString& text) { return text.toStdString(); }

}  // namespace

CSmtpConfigDlg::CSmtpConfigDlg(LocalCfgRecord& cfg)
    : ui::Dialog(kTemplateId),
      m_cfg(cfg),
      m_port(cfg.SMTPPort),
      m_enable(cfg.EnableSMTP != 0),
      m_tls(cfg.Field27 != 0)
{
    onCommand(ui::BN_CLICKED, kTest, [this] { SendTestMail(); });
    onCommand(ui::EN_CHANGE, kPort, [this] { OnPortChanged(); });
}

bool CSmtpConfigDlg::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    m_testText = Tr(kStrTest);
    setDlgItemText(kTest, Tr(kStrTest));
    m_serverAddress = QString::fromStdU16String(m_cfg.ServerAddress);
    m_toAddress = QString::fromStdU16String(m_cfg.ToAddress);
    m_fromAddress = QString::fromStdU16String(m_cfg.FromAddress);
    m_user = QString::fromStdU16String(m_cfg.User);
    m_password = QString::fromStdU16String(m_cfg.Password);
    // This must be set before updateData fills the port edit, because OnPortChanged compares the
    // edit with it and falls back to it.
    m_portShown = QString::number(m_port);

    const std::pair<int, size_t> limits[] = {
        {kServerAddress, LocalCfgRecord::kServerAddressChars},
        {kFromAddress, LocalCfgRecord::kFromAddressChars},
        {kUser, LocalCfgRecord::kUserChars},
        {kPassword, LocalCfgRecord::kPasswordChars},
        {kToName, LocalCfgRecord::kToNameChars},
        {kFromName, LocalCfgRecord::kFromNameChars},
    };
    // The limit is one less than the field size, the same as in doDataExchange.
    for (const auto& [id, chars] : limits) ui::Edit(getDlgItem(id)).limitText(int(chars) - 1);

    const ui::TreeCtrl events(getDlgItem(kEvents));
    if (auto* tree = control<ui::TreeViewWidget>(kEvents)) tree->setCheckBoxes(true);
    for (const EventItem& event : kEventItems) {
        const ui::TreeItem item = events.insertItem(Tr(event.text));
        // The bit travels with the item, so saving does not depend on the order of the table.
        events.setItemData(item, std::uintptr_t(event.bit));
        events.setCheck(item, (m_cfg.Field28 & event.bit) != 0);
    }
    updateData(false);
    return true;
}

void CSmtpConfigDlg::doDataExchange(ui::DataExchange& dx)
{
    dx.text(kServerAddress, m_serverAddress, int(LocalCfgRecord::kServerAddressChars) - 1);
    dx.text(kToName, m_toName, int(LocalCfgRecord::kToNameChars) - 1);
    dx.text(kFromName, m_fromName, int(LocalCfgRecord::kFromNameChars) - 1);
    dx.text(kUser, m_user, int(LocalCfgRecord::kUserChars) - 1);
    dx.text(kToAddress, m_toAddress, int(LocalCfgRecord::kToAddressChars) - 1);
    dx.text(kFromAddress, m_fromAddress, int(LocalCfgRecord::kFromAddressChars) - 1);
    dx.text(kPassword, m_password, int(LocalCfgRecord::kPasswordChars) - 1);
    dx.integer(kPort, m_port, 0, 65535);
    dx.check(kEnable, m_enable);
    dx.check(kTls, m_tls);
    dx.text(kTestText, m_testText);
}

void CSmtpConfigDlg::OnPortChanged()
{
    const QString text = getDlgItemText(kPort);
    // Five characters at most keep the conversion from overflowing, while 70000 still gets through
    // to the range test below.
    bool digits = !text.isEmpty() && text.size() <= 5;
    for (const QChar c : text) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const int port = digits ? text.toInt() : 0;
    if (port < 1 || port > 65535) {
        // An invalid entry, the empty one included, is replaced by the last accepted text. Setting
        // the text can raise this handler again; the comparison stops the repetition when the
        // stored port itself is out of range, such as 0.
        if (text != m_portShown) setDlgItemText(kPort, m_portShown);
        return;
    }
    m_portShown = text;
}

bool CSmtpConfigDlg::SaveSmtpPage()
{
    updateData(true);
    m_cfg.EnableSMTP = m_enable;
    m_cfg.SMTPPort = m_port;
    m_cfg.Field27 = m_tls;
    m_cfg.ServerAddress = m_serverAddress.toStdU16String();
    m_cfg.ToAddress = m_toAddress.toStdU16String();
    m_cfg.FromAddress = m_fromAddress.toStdU16String();
    m_cfg.User = m_user.toStdU16String();
    m_cfg.Password = m_password.toStdU16String();
    // The mask is built from zero. With the first and the fourth item checked it becomes 0x1 | 0x4
    // = 0x5.
    int bits = 0;
    const ui::TreeCtrl events(getDlgItem(kEvents));
    for (ui::TreeItem item = events.getRootItem(); item; item = events.getNextSiblingItem(item))
        if (events.getCheck(item)) bits |= int(events.getItemData(item));
    m_cfg.Field28 = bits;
    return true;
}

void CSmtpConfigDlg::SendTestMail()
{
    if (m_test.busy()) return;
    // The test uses what the controls show now, saved or not, and leaves m_cfg alone.
    updateData(true);
    MailAccount account;
    account.server = Utf8(m_serverAddress);
    account.port = m_port;
    account.tls = m_tls != 0;
    account.toName = Utf8(m_toName);
    account.fromName = Utf8(m_fromName);
    account.fromAddress = Utf8(m_fromAddress);
    account.user = Utf8(m_user);
    account.password = Utf8(m_password);
    const std::string subject = Utf8(Tr(kStrTest));
    const std::string body = Utf8(m_testText);
    const std::vector<std::string> recipients = SplitRecipients(Utf8(m_toAddress.trimmed()));

    m_testCursor.emplace(ui::WaitCursor::Kind::Background);
    // The disabled window and the wait cursor are both undone in FinishTestMail.
    enableWindow(false);
    // Each test gets a new flag, shared with the job, so the flag lives as long as either side
    // holds it.
    m_skipRest = std::make_shared<std::atomic<bool>>(false);
    m_test.run(
        [account, recipients, subject, body, skipRest = m_skipRest](std::stop_token stop) {
            std::vector<TestMailResult> results;
            for (const std::string& part : recipients) {
                // The stop request and the flag are looked at between recipients, so a mail
                // already being sent runs to its end and the results so far are returned.
                if (stop.stop_requested() || *skipRest) break;
                results.push_back({part, IsMailAddress(part) ? SendMail(account, part, subject, body) : kNotAnAddress});
            }
            return results;
        },
        [this](const std::vector<TestMailResult>& results) { FinishTestMail(results); });
}

void CSmtpConfigDlg::EndTestMail(std::function<void()> then)
{
    // Without a running test the action runs at once, inside this call.
    if (!m_test.busy()) {
        then();
        return;
    }
    *m_skipRest = true;
    // Only one action is kept: a second call during the same test replaces the first.
    m_afterTest = std::move(then);
}

void CSmtpConfigDlg::FinishTestMail(const std::vector<TestMailResult>& results)
{
    m_testCursor.reset();
    enableWindow(true);
    if (m_afterTest) {
        // The action is moved out before it runs, so m_afterTest is already empty if it starts or
        // ends another test. The return after it means no member is touched once it has run. The
        // results are dropped in this case, without a message.
        std::function<void()> then = std::exchange(m_afterTest, nullptr);
        then();
        return;
    }
    // One line per recipient; a failure says why.
    QString lines;
    for (const TestMailResult& result : results) {
        const QString quoted = QStringLiteral(" \"%1\"").arg(QString::fromStdString(result.recipient));
        // The two-argument arg fills both places in one pass, so a percent sign in the recipient's
        // text is not taken for a placeholder of the outer string.
        lines += result.code == 0 ? Tr(kStrSendDone).arg(quoted)
                                  : Tr(kStrFailedBecause).arg(Tr(kStrSendFailed).arg(quoted), Tr(FailureReason(result.code)));
        lines += QStringLiteral("\r\n");
    }
    if (m_testDone) m_testDone(lines);
    // Without recipients there are no lines: m_testDone, if set, still gets the empty text, but no
    // box appears.
    if (!lines.isEmpty()) ui::messageBox(handle(), lines, ui::MB_OK);
}

}  // namespace client
