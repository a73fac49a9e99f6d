#include "httpserver/CHTTPContent.h"

#include "store/CommonHelpers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace httpserver {

const char kNotFoundPageText[] =
    "<html><head><title>VQ_HTTP Server - by Kestrovanel</title></head><body>404 Not Found</body></html>";

namespace {

std::string HtmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Everything but unreserved characters and '/' is %-escaped.
std::string PercentEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The C library's 26-character local time text ("Wed Jun 30 21:49:08 1993\n").
std::string TimeText(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    asctime_r(&local, text);
    return text;
}

std::string SizeText(std::int64_t size) {
    char text[64];
    if (size < 1024) std::snprintf(text, sizeof text, "%lld&nbsp;Bytes", static_cast<long long>(size));
    else if (size < (1 << 20)) std::snprintf(text, sizeof text, "%.2f&nbsp;KB", size / 1024.0);
    else if (size < (1 << 30)) std::snprintf(text, sizeof text, "%.2f&nbsp;MB", size / 1048576.0);
    else std::snprintf(text, sizeof text, "%.2f&nbsp;GB", size / 1073741824.0);
    return text;
}

// The name as shown: UTF-8 as it stands, else read in the device code page.
std::string DisplayName(const std::string& name) {
    if (auto utf8 = tarvo::store::ConvertCodePage(name, "UTF-8", "UTF-8")) return *utf8;
    return tarvo::store::AnsiToUtf8(name).value_or("?");
}

}  // namespace

CHTTPContent::~CHTTPContent() { Reset(); }

void CHTTPContent::Reset() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_kind = kNoContent;
    m_name.clear();
    m_size = 0;
    m_modified = 0;
    m_first = 0;
    m_last = -1;
    m_position = 0;
    m_text.clear();
    m_text.shrink_to_fit();
    m_readPosition = 0;
}

bool CHTTPContent::SetFile(int fd, const std::string& name, std::int64_t size, std::time_t modified,
                           std::int64_t first, std::int64_t last) {
    if (m_kind != kNoContent) {
        ::close(fd);
        return false;
    }
    m_kind = kFileContent;
    m_fd = fd;
    m_name = name;
    m_size = size;
    m_modified = modified;
    m_first = first;
    m_last = last;
    m_position = first;
    return true;
}

bool CHTTPContent::AppendText(const std::string& piece) {
    if (m_text.size() + piece.size() > kMemoryLimit) return false;
    m_text += piece;
    return true;
}

bool CHTTPContent::SetText(const std::string& text) {
    if (m_kind != kNoContent || text.size() > kMemoryLimit) return false;
    m_kind = kTextContent;
    m_text = text;
    return true;
}

bool CHTTPContent::SetNotFoundPage() {
    if (m_kind != kNoContent) return false;
    m_kind = kNotFoundPage;
    m_text = kNotFoundPageText;
    return true;
}

bool CHTTPContent::BuildListing(const std::string& url, int dirFd, const EntryLookup& lookup) {
    if (m_kind != kNoContent) {
        ::close(dirFd);
        return false;
    }
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    struct Entry {
        std::string name;
        bool folder;
        std::int64_t size;
        std::time_t modified;
    };
    std::vector<Entry> entries;
    while (dirent* e = ::readdir(dir)) {
        ListedEntry found;
        if (!lookup(e->d_name, found)) continue;
        entries.push_back({e->d_name, found.folder, found.size, found.modified});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.folder != b.folder ? a.folder : a.name < b.name;
    });

    m_kind = kListingContent;
    m_text = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/></head>"
             "<body><A href=\"/\">/</A>";
    std::size_t previous = 0;
    for (std::size_t i = 1; i < url.size(); ++i) {
        if (url[i] != '/') continue;
        m_text += "&nbsp;|&nbsp;<A href=\"" + PercentEncode(url.substr(0, i + 1)) + "\">" +
                  HtmlEscape(DisplayName(url.substr(previous + 1, i - previous))) + "</A>";
        previous = i;
    }
    m_text += "<br /><hr />";

    // Room for the closing text and the note that the page was cut.
    const std::size_t kReserve = 200;
    bool cut = false;
    for (const Entry& e : entries) {
        std::string shown = HtmlEscape(DisplayName(e.name));
        std::string line = TimeText(e.modified) + "&nbsp;&nbsp;<A href=\"" + PercentEncode(url + e.name) +
                           (e.folder ? "/" : "") + "\">" + shown + (e.folder ? "/" : "") + "</A>&nbsp;&nbsp;" +
                           (e.folder ? std::string("[DIR]") : SizeText(e.size)) + "<br />";
        if (m_text.size() + line.size() + kReserve > kMemoryLimit) {
            cut = true;
            break;
        }
        m_text += line;
    }
    if (cut) m_text += "<p>The listing is cut: the folder holds more entries than one page shows.</p>";
    m_text += "</body></html>";
    return true;
}

const char* CHTTPContent::ContentType() const {
    switch (m_kind) {
    case kTextContent: return "text/plain";
    case kNotFoundPage:
    case kListingContent: return "text/html";
    case kFileContent: break;
    default: return "";
    }
    std::size_t dot = m_name.find_last_of('.');
    std::size_t slash = m_name.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && m_name.size() - dot < 19) {
        const char* ext = m_name.c_str() + dot + 1;
        if (!strcasecmp(ext, "jpg")) return "image/jpeg";
        if (!strcasecmp(ext, "txt")) return "text/plain";
        if (!strcasecmp(ext, "htm") || !strcasecmp(ext, "html")) return "text/html";
        if (!strcasecmp(ext, "gif")) return "image/gif";
        if (!strcasecmp(ext, "png")) return "image/png";
        if (!strcasecmp(ext, "bmp")) return "image/x-xbitmap";
    }
    return "application/octet-stream";
}

std::int64_t CHTTPContent::Length() const {
    if (m_kind == kFileContent) return m_last + 1 - m_first;
    return static_cast<std::int64_t>(m_text.size());
}

bool CHTTPContent::Finished() const {
    if (m_kind == kFileContent) return m_position > m_last;
    return m_readPosition >= m_text.size();
}

int CHTTPContent::Read(char* dest, int size) {
    if (size <= 0 || m_kind == kNoContent) return 0;
    if (m_kind == kFileContent) {
        std::int64_t want = std::min<std::int64_t>(size, FileRemaining());
        if (want <= 0) return 0;
        ssize_t n = ::pread(m_fd, dest, static_cast<std::size_t>(want), m_position);
        if (n <= 0) return -1;  // read error, or the file shrank under us
        m_position += n;
        return static_cast<int>(n);
    }
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), m_text.size() - m_readPosition);
    std::memcpy(dest, m_text.data() + m_readPosition, n);
    m_readPosition += n;
    return static_cast<int>(n);
}

}  // namespace httpserver
