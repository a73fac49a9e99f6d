/*
 * Sorts connections by fixed, case-sensitive prefixes at the start of the text and cuts single
 * fields out of requests. Since matching begins at the first byte and nothing is kept between
 * calls, a caller told to Wait has to pass the whole text again once more has arrived, not just
 * the new bytes. The field readers look for their key anywhere in the request and do not check
 * which kind of request it is.
 */
#include "castlib/FirstRequest.h"

#include <cstdio>
#include <cstdlib>

namespace castlib {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The padding sign "=" also ends up as 0, so "QQ==" gives the bytes 0x41, 0, 0, and the cut at the
// first zero byte in DecodeAccountAuth leaves "A".
int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return 0;
}

// The number after key, when a "\r\n" follows it; 0 otherwise.
int NumberAfter(std::string_view text, std::string_view key)
{
    size_t at = text.find(key);
    if (at == std::string_view::npos)
        return 0;
    at += key.size();
    size_t end = text.find("\r\n", at);
    if (end == std::string_view::npos)
        return 0;
    // The copy supplies the terminating zero that atoi needs and a string_view lacks.
    std::string value(text.substr(at, end - at));
    return atoi(value.c_str());
}

}  // namespace

FirstRequest ClassifyFirstRequest(std::string_view text)
{
    FirstRequest r;
    if (StartsWith(text, "CMD")) {
        // The character after "CMD" is skipped whatever it is; the size test keeps substr from
        // throwing on a shorter text.
        std::string_view rest = text.size() > 4 ? text.substr(4) : std::string_view();
        if (StartsWith(rest, "ALIVE")) {
            size_t eol = text.find('\n');
            if (eol == std::string_view::npos)
                return r;
            // Takes the second line. Without a second line end, the length computed from npos is
            // huge and substr clamps it to the rest of the text.
            std::string line(text.substr(eol + 1, text.find('\n', eol + 1) - eol - 1));
            char session[9] = {};
            int number = 0;
            // Eight characters plus the terminating zero fill session exactly. A longer session
            // text finds no "@" after its eighth character, so only one field matches and the kind
            // stays Close. The number must be present but is not passed on.
            if (sscanf(line.c_str(), "@%8[^@]@%d", session, &number) != 2)
                return r;
            r.kind = RequestKind::Message;
            r.sessionText = session;
        } else if (StartsWith(rest, "TALK")) {
            r.kind = RequestKind::Talk;
        } else {
            r.kind = RequestKind::Command;
        }
    } else if (StartsWith(text, "DESCRIBE") || StartsWith(text, "OPTION")) {
        r.kind = RequestKind::Viewer;
    } else if (StartsWith(text, "TARVO")) {
        r.kind = RequestKind::Account;
    } else if (StartsWith(text, "SYSTEM")) {
        r.kind = RequestKind::System;
    } else if (!text.empty() && (text[0] == 'C' || text[0] == 'S')) {
        r.kind = RequestKind::Wait;
    }
    return r;
}

std::string DecodeAccountAuth(std::string_view request)
{
    std::string out;
    size_t at = request.find("AUTH=");
    if (at == std::string_view::npos)
        return out;
    std::string_view text = request.substr(at + 5);
    // The terminating zero byte is part of the last group.
    size_t size = text.size() + 1;
    // The counted zero byte completes a group of three: "QUI" has size 4 and gives 0x41, 0x42, 0,
    // thus "AB", while "QU" has size 3 and gives nothing.
    for (size_t i = 0; i + 4 <= size && out.size() < 255; i += 4) {
        uint32_t bits = 0;
        for (size_t k = 0; k < 4; ++k)
            bits = bits << 6 | uint32_t(i + k < text.size() ? Base64Value(text[i + k]) : 0);
        for (int shift = 16; shift >= 0 && out.size() < 255; shift -= 8)
            out += char((bits >> shift) & 0xFF);
    }
    size_t zero = out.find('\0');
    if (zero != std::string::npos)
        out.resize(zero);
    return out;
}

void ParseAlarmOut(std::string_view request, int& state, int& channel)
{
    // A field that is missing and one sent as 0 look the same to the caller.
    state = NumberAfter(request, "STATE=");
    channel = NumberAfter(request, "CHANNEL=");
}

bool ParseSystemQuery(std::string_view request, int& channel)
{
    size_t at = request.find("channel:");
    if (at == std::string_view::npos)
        return false;
    at += 8;
    size_t end = request.find('\n', at);
    // On failure channel keeps the caller's value. Text that is not a number passes and reads as
    // 0.
    if (end == std::string_view::npos || end - at > 16)
        return false;
    std::string value(request.substr(at, end - at));
    channel = atoi(value.c_str());
    return true;
}

}  // namespace castlib
