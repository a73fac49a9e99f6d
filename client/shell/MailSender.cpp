/*
 * Turns the settings record into a UTF-8 account and sends each mail through an SmtpSocket of its
 * own, so no connection outlives a call. SplitRecipients and IsMailAddress serve the callers:
 * SendMail takes a single recipient and does not check it. The length limits are applied as the
 * texts are handed to the socket.
 */
#include "client/shell/MailSender.h"

#include "devicemodel/TableText.h"
#include "log/Log.h"
#include "profile/Utf8.h"
#include "wirelib/SmtpSocket.h"

namespace client {

namespace {

constexpr size_t kSubjectChars = 255;
constexpr size_t kBodyBytes = 1023;

std::string Utf8(const std::u16string& text)
{
    std::string out;
    devicemodel::Utf8FromWide(text, out);
    return out;
}

// The first `chars` characters of UTF-8 text.
std::string FirstChars(const std::string& text, size_t chars)
{
    size_t i = 0;
    for (size_t n = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the loop stops
        // on a lead byte and never cuts inside a character. For "aéb" and 2 characters it stops at
        // byte 3 and gives "aé".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && n++ == chars) break;
    }
    return text.substr(0, i);
}

}  // namespace

MailAccount MailAccountOf(const LocalCfgRecord& cfg)
{
    MailAccount a;
    a.server = Utf8(cfg.ServerAddress);
    a.port = cfg.SMTPPort;
    a.tls = cfg.Field27 != 0;
    a.toName = Utf8(cfg.ToName);
    a.fromName = Utf8(cfg.FromName);
    a.fromAddress = Utf8(cfg.FromAddress);
    a.user = Utf8(cfg.User);
    a.password = Utf8(cfg.Password);
    return a;
}

std::vector<std::string> SplitRecipients(std::string_view list)
{
    std::vector<std::string> parts;
    for (;;) {
        const size_t semicolon = list.find(';');
        std::string_view part = list.substr(0, semicolon);
        const size_t first = part.find_first_not_of(" \t\r\n");
        part = first == std::string_view::npos ? std::string_view() : part.substr(first);
        // For a blank part find_last_not_of gives npos, and npos + 1 wraps to 0, so the part stays
        // empty: "a; ;b" gives "a", "" and "b".
        part = part.substr(0, part.find_last_not_of(" \t\r\n") + 1);
        parts.emplace_back(part);
        if (semicolon == std::string_view::npos) return parts;
        list.remove_prefix(semicolon + 1);
    }
}

bool IsMailAddress(std::string_view part) { return part.find('@') != std::string_view::npos; }

int32_t SendMail(const MailAccount& account, const std::string& recipient, const std::string& subject,
                 const std::string& body)
{
    SmtpSocket socket(account.tls);
    const bool sent = socket.send(account.server, account.port, account.tls, account.toName, recipient,
                                  account.fromName, account.fromAddress, account.user, account.password,
                                  FirstChars(subject, kSubjectChars),
                                  body.substr(0, tarvo::text::Utf8PrefixLength(body, kBodyBytes)));
    if (sent) return 0;
    const int32_t error = static_cast<int32_t>(socket.getErrorCode());
    if (error == SmtpSocket::kLoginNeedsTls)
        Log("Mail server %s:%d offers no encryption: the login was not sent", account.server.c_str(), account.port);
    Log("Failed sending email to \"%s\"", recipient.c_str());
    // A failed send can leave the code at 0, which callers would read as success.
    return error == 0 ? -1 : error;
}

}  // namespace client
