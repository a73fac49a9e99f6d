#pragma once
// SMTP mail sender: one mail per send() call, over a plain connection
// (upgraded with STARTTLS when the server offers it) or implicit TLS, with
// AUTH LOGIN, one recipient plus Cc addresses, a UTF-8 text part and file
// attachments. An empty user sends no login; a login is only ever sent
// over TLS (implicit or STARTTLS), never in the clear. Runs wholly on the caller's thread; one object per mail.
// TLS uses CVQWirelib's shared context (CVQWirelib::InitSSL must have run)
// and checks the server's certificate against the server name.

#include <cstdint>
#include <string>
#include <vector>

#include "wirelib/CVQWirelib.h"
#include "wirelib/WirelibExport.h"

class WIRELIB_API SmtpSocket {
public:
    // Error codes of getErrorCode(), by the step that failed:
    //  -3 greeting; -4/-5 EHLO sent/answered; -6 AUTH LOGIN; -7/-8 user name
    //  sent/not accepted (334); -9 password not sent; 535 password not
    //  accepted (235); -1/553 MAIL FROM sent/answered (250); -2/10 RCPT TO
    //  sent/answered (250); -11/-12 DATA sent/answered (354); -13 header and
    //  text part; -14 attachments; -15 final reply (250); -16 a text or
    //  attachment name that would break the message (CR or LF in a text,
    //  '"' in an attachment name), refused before connecting; -17/-18
    //  STARTTLS sent / refused or its handshake failed; kLoginNeedsTls: a
    //  user is given but the connection is neither TLS nor upgraded by
    //  STARTTLS (the server offers none), so the login is not sent.
    // A failed connect leaves the code as it was.
    static constexpr int32_t kLoginNeedsTls = -19;

    // tls: the connection is TLS from its first byte.
    explicit SmtpSocket(bool tls);
    virtual ~SmtpSocket();
    SmtpSocket(const SmtpSocket&) = delete;
    SmtpSocket& operator=(const SmtpSocket&) = delete;

    // Adds a file to send as an attachment, announced under its last path
    // component. False when the path is already listed.
    bool addAttachment(const std::string& path);
    // Adds a Cc address. False when it is already listed.
    bool addCcMail(const std::string& address);

    // Sends one mail. Texts are UTF-8. Connects with 5000 ms connect, send
    // and receive time-outs. True when every step got its expected reply;
    // otherwise false with the failing step's error code.
    bool send(const std::string& server, int port, bool tls, const std::string& recvName,
              const std::string& recvMail, const std::string& sendName, const std::string& sendMail,
              const std::string& user, const std::string& password, const std::string& subject,
              const std::string& body);

    // The error code as its 32-bit two's complement.
    unsigned long getErrorCode() const { return static_cast<uint32_t>(m_nErrorCode); }

private:
    bool send();
    bool sendCommand(const std::string& command, int sendError);
    bool readReply(const char* expected, int replyError, std::string* reply = nullptr);
    bool hello();
    bool login();
    std::string getSendDataHeader();
    bool sendAttachment();
    void disconnect();
    bool inputIsSafe() const;

    CVQWirelib m_socket;
    std::vector<std::string> m_attachments;  // file paths, in the order added
    std::vector<std::string> m_ccList;       // addresses, in the order added
    int32_t m_nErrorCode;                    // set by the failing step, never reset
    std::string m_strRecvName;
    std::string m_strSendName;
    std::string m_strUser;
    std::string m_strPassword;
    std::string m_strBody;
    std::string m_strSubject;
    std::string m_strRecvMail;
    std::string m_strSendMail;
    std::string m_strServer;
    std::string m_strBoundary;
};
