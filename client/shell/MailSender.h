#pragma once
// One mail to one recipient with the Client's mail settings, through
// Wirelib's SmtpSocket. Used by the mail sender thread and by the mail
// settings page's test mail. Texts are UTF-8 in every language. Runs on the
// caller's thread and blocks it for the exchange (bounded by SmtpSocket's
// time-outs).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/shell/LocalCfgRecord.h"

namespace client {

struct MailAccount {
    std::string server;
    int port = 25;
    bool tls = false;  // TLS from the first byte; otherwise STARTTLS when offered
    std::string toName;
    std::string fromName;
    std::string fromAddress;
    std::string user;  // empty: no login
    std::string password;
};

// The mail fields of the settings record.
MailAccount MailAccountOf(const LocalCfgRecord& cfg);

// The recipient list split at each ";", every part trimmed of blanks and
// tabs; empty parts are kept, so that callers can report them.
std::vector<std::string> SplitRecipients(std::string_view list);

// True when the part can be a recipient: it holds an at sign.
bool IsMailAddress(std::string_view part);

// Sends one mail; the subject is cut to 255 characters and the body to
// 1023 bytes, each on a character boundary. On failure writes
// `Failed sending email to "<recipient>"` to the log, and when the server
// would have been sent the login in the clear, a line saying so. The result
// is 0 on success, else SmtpSocket's error code, or -1 when no connection
// was made.
int32_t SendMail(const MailAccount& account, const std::string& recipient, const std::string& subject,
                 const std::string& body);

}  // namespace client
