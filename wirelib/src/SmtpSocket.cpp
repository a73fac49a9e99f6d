#include "wirelib/SmtpSocket.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace {

constexpr unsigned long kTimeoutMs = 5000;
constexpr int kSendWaitMs = 3000;
constexpr size_t kMaxReplyBytes = 64 * 1024;
// Base64 lines carry 57 bytes in 76 characters, the most a line may hold.
constexpr size_t kBytesPerLine = 57;
// Attachments go out in blocks of this many whole lines.
constexpr size_t kLinesPerBlock = 64;

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard Base64 of `size` bytes, padded with '=', on one line.
std::string Base64(const unsigned char* data, size_t size)
{
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        const size_t n = std::min<size_t>(3, size - i);
        const uint32_t v = static_cast<uint32_t>(data[i]) << 16 | (n > 1 ? data[i + 1] << 8 : 0) | (n > 2 ? data[i + 2] : 0);
        out += kBase64[v >> 18 & 63];
        out += kBase64[v >> 12 & 63];
        out += n > 1 ? kBase64[v >> 6 & 63] : '=';
        out += n > 2 ? kBase64[v & 63] : '=';
    }
    return out;
}

std::string Base64(const std::string& text)
{
    return Base64(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// Appends `size` bytes as Base64 lines of at most 76 characters, each ending
// in CRLF.
void AppendBase64Lines(std::string& out, const unsigned char* data, size_t size)
{
    for (size_t i = 0; i < size; i += kBytesPerLine) {
        out += Base64(data + i, std::min(kBytesPerLine, size - i));
        out += "\r\n";
    }
}

bool IsPlainAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

bool HasLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

// RFC 2047 encoded words (UTF-8, Base64) for header text, folded onto
// continuation lines. Each word holds whole UTF-8 characters.
std::string EncodedWords(const std::string& text)
{
    constexpr size_t kMaxBytes = 45;  // 60 Base64 characters per word
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = std::min(i + kMaxBytes, text.size());
        while (end < text.size() && end > i + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        if (!out.empty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + Base64(reinterpret_cast<const unsigned char*>(text.data() + i), end - i) + "?=";
        i = end;
    }
    return out;
}

// Unstructured header text: as is when plain ASCII of a sane length, else
// encoded words.
std::string HeaderText(const std::string& text)
{
    return IsPlainAscii(text) && text.size() <= 900 ? text : EncodedWords(text);
}

// A mailbox: "name"<address>, or encoded words outside quotes when the name
// is not plain ASCII or holds characters special inside quotes.
std::string Mailbox(const std::string& name, const std::string& address)
{
    if (IsPlainAscii(name) && name.find_first_of("\"\\") == std::string::npos && name.size() <= 900)
        return "\"" + name + "\"<" + address + ">";
    return EncodedWords(name) + " <" + address + ">";
}

// A MIME parameter: key="value" for plain ASCII, else RFC 2231 UTF-8
// percent-encoding, split into numbered sections on folded lines when long.
std::string Parameter(const std::string& key, const std::string& value)
{
    if (IsPlainAscii(value) && value.find('\\') == std::string::npos && value.size() <= 900)
        return key + "=\"" + value + "\"";
    std::string encoded;
    for (unsigned char c : value) {
        if (isalnum(c) || (c != 0 && strchr("!#$&+-.^_`|~", c))) {
            encoded += static_cast<char>(c);
        } else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    constexpr size_t kSection = 60;
    if (encoded.size() <= kSection)
        return key + "*=UTF-8''" + encoded;
    std::string out;
    size_t i = 0;
    for (int n = 0; i < encoded.size(); ++n) {
        size_t end = std::min(i + kSection, encoded.size());
        // Never split a %XX triple.
        if (end < encoded.size() && encoded[end - 1] == '%')
            end -= 1;
        else if (end < encoded.size() && end >= 2 && encoded[end - 2] == '%')
            end -= 2;
        if (n > 0)
            out += ";\r\n ";
        out += key + "*" + std::to_string(n) + "*=" + (n == 0 ? "UTF-8''" : "") + encoded.substr(i, end - i);
        i = end;
    }
    return out;
}

// "Date: " header line with English names and the local UTC offset.
std::string DateLine()
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    const long offsetMin = local.tm_gmtoff / 60;
    const long absMin = offsetMin < 0 ? -offsetMin : offsetMin;
    char line[64];
    snprintf(line, sizeof line, "Date: %s, %02d %s %d %02d:%02d:%02d %c%02ld%02ld\r\n", kDays[local.tm_wday],
             local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
             offsetMin < 0 ? '-' : '+', absMin / 60, absMin % 60);
    return line;
}

// The name an attachment is announced under.
std::string AttachmentName(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

// Whether a multi-line EHLO reply lists the STARTTLS extension.
bool OffersStartTls(const std::string& reply)
{
    size_t start = 0;
    while (start < reply.size()) {
        size_t end = reply.find('\n', start);
        if (end == std::string::npos)
            end = reply.size();
        std::string keyword = reply.substr(start + std::min<size_t>(4, end - start), end - start);
        keyword = keyword.substr(0, keyword.find_first_of(" \r\n"));
        std::transform(keyword.begin(), keyword.end(), keyword.begin(), [](unsigned char c) { return toupper(c); });
        if (keyword == "STARTTLS")
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

SmtpSocket::SmtpSocket(bool tls) : m_socket(tls ? 1 : 0), m_nErrorCode(0)
{
}

SmtpSocket::~SmtpSocket() = default;

bool SmtpSocket::addAttachment(const std::string& path)
{
    if (std::find(m_attachments.begin(), m_attachments.end(), path) != m_attachments.end())
        return false;
    m_attachments.push_back(path);
    return true;
}

bool SmtpSocket::addCcMail(const std::string& address)
{
    if (std::find(m_ccList.begin(), m_ccList.end(), address) != m_ccList.end())
        return false;
    m_ccList.push_back(address);
    return true;
}

bool SmtpSocket::send(const std::string& server, int port, bool tls, const std::string& recvName,
                      const std::string& recvMail, const std::string& sendName, const std::string& sendMail,
                      const std::string& user, const std::string& password, const std::string& subject,
                      const std::string& body)
{
    m_strServer = server;
    m_strRecvName = recvName;
    m_strRecvMail = recvMail;
    m_strSendName = sendName;
    m_strSendMail = sendMail;
    m_strUser = user;
    m_strPassword = password;
    m_strSubject = subject;
    m_strBody = body;
    m_socket.m_bSsl = tls ? 1 : 0;

    if (!inputIsSafe()) {
        m_nErrorCode = -16;
        return false;
    }
    if (!m_socket.Create(server.c_str(), port, kTimeoutMs, kTimeoutMs, kTimeoutMs, -1) || !m_socket.Connect())
        return false;
    if (!send())
        return false;
    disconnect();
    m_socket.Close();
    return true;
}

bool SmtpSocket::inputIsSafe() const
{
    for (const std::string* text : {&m_strServer, &m_strRecvName, &m_strRecvMail, &m_strSendName, &m_strSendMail,
                                    &m_strSubject}) {
        if (HasLineBreak(*text))
            return false;
    }
    if (std::any_of(m_ccList.begin(), m_ccList.end(), HasLineBreak))
        return false;
    return std::none_of(m_attachments.begin(), m_attachments.end(), [](const std::string& path) {
        return AttachmentName(path).find_first_of("\"\r\n") != std::string::npos;
    });
}

bool SmtpSocket::sendCommand(const std::string& command, int sendError)
{
    if (m_socket.SendFull(command.data(), static_cast<int>(command.size()), kSendWaitMs))
        return true;
    m_nErrorCode = sendError;
    return false;
}

// Reads one reply, all its lines up to the last ("xyz " or "xyz"), and
// checks the last line's code against `expected` (null: any code).
bool SmtpSocket::readReply(const char* expected, int replyError, std::string* reply)
{
    std::string text;
    size_t lineStart = 0;  // start of the first line not yet known to go on
    bool complete = false;
    while (!complete) {
        char buf[1024];
        int count = 0;
        if (!m_socket.Recv(buf, sizeof buf, count) || count <= 0 ||
            text.size() + static_cast<size_t>(count) > kMaxReplyBytes) {
            m_nErrorCode = replyError;
            return false;
        }
        text.append(buf, static_cast<size_t>(count));
        for (size_t end; !complete && (end = text.find('\n', lineStart)) != std::string::npos;) {
            complete = end - lineStart < 4 || text[lineStart + 3] != '-';
            if (!complete)
                lineStart = end + 1;
        }
    }
    if (expected && text.compare(lineStart, 3, expected) != 0) {
        m_nErrorCode = replyError;
        return false;
    }
    if (reply)
        *reply = std::move(text);
    return true;
}

// EHLO, and on a plain connection whose server offers it, STARTTLS and
// EHLO again, so that the login never crosses the network in the clear.
bool SmtpSocket::hello()
{
    const std::string ehlo = "EHLO " + m_strServer + "\r\n";
    std::string extensions;
    if (!sendCommand(ehlo, -4) || !readReply(nullptr, -5, &extensions))
        return false;
    if (m_socket.m_bSsl || !OffersStartTls(extensions))
        return true;
    if (!sendCommand("STARTTLS\r\n", -17) || !readReply("220", -18))
        return false;
    if (!m_socket.StartTls(m_strServer.c_str())) {
        m_nErrorCode = -18;
        return false;
    }
    return sendCommand(ehlo, -4) && readReply(nullptr, -5);
}

bool SmtpSocket::send()
{
    if (!readReply(nullptr, -3) || !hello())
        return false;
    if (!m_strUser.empty() && !login())
        return false;
    if (!sendCommand("MAIL FROM:<" + m_strSendMail + ">\r\n", -1) || !readReply("250", 553))
        return false;
    if (!sendCommand("RCPT TO:<" + m_strRecvMail + ">\r\n", -2) || !readReply("250", 10))
        return false;
    for (const auto& cc : m_ccList) {
        if (!sendCommand("RCPT TO:<" + cc + ">\r\n", -2) || !readReply("250", 10))
            return false;
    }
    if (!sendCommand("DATA\r\n", -11) || !readReply("354", -12))
        return false;
    if (!sendCommand(getSendDataHeader(), -13))
        return false;
    if (!m_attachments.empty() && !sendAttachment())
        return false;
    return readReply("250", -15);
}

// AUTH LOGIN, only over TLS: a server reached in the clear that offers no
// STARTTLS never sees the user name or the password.
bool SmtpSocket::login()
{
    if (!m_socket.m_bSsl) {
        m_nErrorCode = kLoginNeedsTls;
        return false;
    }
    if (!sendCommand("AUTH LOGIN\r\n", -6) || !readReply(nullptr, -6))
        return false;
    if (!sendCommand(Base64(m_strUser) + "\r\n", -7) || !readReply("334", -8))
        return false;
    return sendCommand(Base64(m_strPassword) + "\r\n", -9) && readReply("235", 535);
}

// Mail header and text part. Without attachments this also ends the data.
// The text goes as Base64, so no line of it can start with a period or hold
// a bare CR or LF.
std::string SmtpSocket::getSendDataHeader()
{
    std::string data = DateLine();
    data += "From: " + Mailbox(m_strSendName, m_strSendMail) + "\r\n";
    data += "To: " + Mailbox(m_strRecvName, m_strRecvMail) + "\r\n";
    if (!m_ccList.empty()) {
        data += "Cc: ";
        for (size_t i = 0; i < m_ccList.size(); ++i)
            data += (i ? "," : "") + ("\"" + m_ccList[i] + "\"<" + m_ccList[i] + ">");
        data += "\r\n";
    }
    data += "Subject: " + HeaderText(m_strSubject) + "\r\n";
    data += "X-mailer: -\r\n";
    data += "Mime-Version: 1.0\r\n";

    const auto tick = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
    m_strBoundary = "----=_1_NextPart_" + std::to_string(tick) + "_=----";

    std::string textPart = "Content-Type: text/plain;charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    AppendBase64Lines(textPart, reinterpret_cast<const unsigned char*>(m_strBody.data()), m_strBody.size());
    if (m_attachments.empty())
        return data + textPart + ".\r\n";
    data += "Content-Transfer-Encoding:7bit\r\n";
    data += "Content-Type:multipart/mixed;boundary=\"" + m_strBoundary + "\"\r\n\r\n";
    data += "--" + m_strBoundary + "\r\n";
    return data + textPart;
}

// Attachment parts and the end of the data.
bool SmtpSocket::sendAttachment()
{
    for (const auto& path : m_attachments) {
        const std::string name = AttachmentName(path);
        const std::string head = "\r\n--" + m_strBoundary + "\r\nContent-Type:application/octet-stream; " +
                                 Parameter("name", name) + "\r\nContent-Transfer-Encoding:base64\r\n" +
                                 "Content-Disposition:attachment;" + Parameter("filename", name) + "\r\n\r\n";
        FILE* file = fopen(path.c_str(), "rb");
        if (!file || !sendCommand(head, -14)) {
            if (file)
                fclose(file);
            m_nErrorCode = -14;
            return false;
        }
        unsigned char block[kBytesPerLine * kLinesPerBlock];
        std::string lines;
        bool ok = true;
        size_t got;
        while (ok && (got = fread(block, 1, sizeof block, file)) > 0) {
            lines.clear();
            AppendBase64Lines(lines, block, got);
            ok = sendCommand(lines, -14);
        }
        ok = ok && !ferror(file);
        fclose(file);
        if (!ok || !sendCommand("\r\n", -14)) {
            m_nErrorCode = -14;
            return false;
        }
    }
    return sendCommand("\r\n--" + m_strBoundary + "--\r\n\r\n.\r\n", -14);
}

void SmtpSocket::disconnect()
{
    if (sendCommand("QUIT\r\n", m_nErrorCode))
        readReply("221", m_nErrorCode);
}
