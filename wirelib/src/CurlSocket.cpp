#include "wirelib/CurlSocket.h"

#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <new>

namespace {

constexpr long kConnectTimeoutMs = 5000;
constexpr long kLowSpeedBytesPerSecond = 10;
constexpr long kLowSpeedSeconds = 60;
constexpr curl_off_t kMaxReserveBytes = 1LL << 30;
// Bodies from this size on are held in huge pages where the kernel offers
// them: touching fresh memory page by page costs more than the transfer
// itself on fast links (some 50,000 faults for 200 MB).
constexpr size_t kHugePageBodyBytes = 8u << 20;
constexpr uintptr_t kHugePageBytes = 2u << 20;

// Asks for huge pages under the whole huge pages inside the buffer of
// `body`; the advice is a hint, its failure changes nothing.
void AdviseHugePages(std::string& body)
{
    if (body.capacity() < kHugePageBodyBytes)
        return;
    const auto start = reinterpret_cast<uintptr_t>(body.data());
    const uintptr_t first = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const uintptr_t end = (start + body.capacity()) & ~(kHugePageBytes - 1);
    if (first < end)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

// Gives `body` room for at least `bytes` before anything is written to the
// new memory, so that the advice above covers the copy of what it holds.
void GrowBody(std::string& body, size_t bytes)
{
    std::string grown;
    grown.reserve(bytes);
    AdviseHugePages(grown);
    grown.append(body);
    body.swap(grown);
}

}  // namespace

CurlSocket::CurlSocket(bool flag)
    : m_pCurl(nullptr), m_bFlag(flag), m_nLastError(CURLE_OK), m_nMaxRedirs(5)
{
}

CurlSocket::~CurlSocket()
{
    easyClean();
}

void CurlSocket::globalInit()
{
    curl_global_init(CURL_GLOBAL_ALL);
}

void CurlSocket::globalClean()
{
    curl_global_cleanup();
}

bool CurlSocket::easyInit()
{
    easyClean();
    m_pCurl = curl_easy_init();
    if (!m_pCurl)
        return false;
    curl_easy_setopt(m_pCurl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(m_pCurl, CURLOPT_NOSIGNAL, 1L);
    // As large a receive buffer as the curl command uses: fewer, larger
    // reads on fast links.
    curl_easy_setopt(m_pCurl, CURLOPT_BUFFERSIZE, 102400L);
    curl_easy_setopt(m_pCurl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(m_pCurl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(m_pCurl, CURLOPT_MAXREDIRS, static_cast<long>(m_nMaxRedirs));
    curl_easy_setopt(m_pCurl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
    curl_easy_setopt(m_pCurl, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
    curl_easy_setopt(m_pCurl, CURLOPT_HEADERFUNCTION, header_callback);
    curl_easy_setopt(m_pCurl, CURLOPT_HEADERDATA, &m_strHeader);
    return true;
}

void CurlSocket::easyClean()
{
    if (m_pCurl) {
        curl_easy_cleanup(m_pCurl);
        m_pCurl = nullptr;
        m_progress = nullptr;
        m_abort = nullptr;
        m_maxBody = -1;
    }
    m_strHeader.clear();
    m_strBody.clear();
}

void CurlSocket::easySetopt(int option, long value)
{
    if (!m_pCurl)
        return;
    const curl_easyoption* info = curl_easy_option_by_id(static_cast<CURLoption>(option));
    if (!info)
        return;
    if (info->type == CURLOT_LONG || info->type == CURLOT_VALUES)
        curl_easy_setopt(m_pCurl, info->id, value);
    else if (info->type == CURLOT_OFF_T)
        curl_easy_setopt(m_pCurl, info->id, static_cast<curl_off_t>(value));
}

void CurlSocket::easySetopt(int option, const char* value)
{
    if (!m_pCurl)
        return;
    // libcurl keeps its own copy of text options, except of POSTFIELDS,
    // which is therefore handed over as COPYPOSTFIELDS.
    const CURLoption id = option == CURLOPT_POSTFIELDS ? CURLOPT_COPYPOSTFIELDS : static_cast<CURLoption>(option);
    const curl_easyoption* info = curl_easy_option_by_id(id);
    if (info && (info->type == CURLOT_STRING || id == CURLOPT_COPYPOSTFIELDS))
        curl_easy_setopt(m_pCurl, id, value);
}

bool CurlSocket::Transfer(const char* url, void* bodyTarget, curl_write_callback bodyWriter)
{
    m_strHeader.clear();
    m_strBody.clear();
    m_bodyBytes = 0;
    curl_easy_setopt(m_pCurl, CURLOPT_URL, url);
    curl_easy_setopt(m_pCurl, CURLOPT_WRITEFUNCTION, bodyWriter);
    curl_easy_setopt(m_pCurl, CURLOPT_WRITEDATA, bodyTarget);
    m_nLastError = curl_easy_perform(m_pCurl);
    if (m_maxBody >= 0 && m_bodyBytes > m_maxBody)
        m_nLastError = CURLE_FILESIZE_EXCEEDED;
    return m_nLastError == CURLE_OK;
}

bool CurlSocket::easyPerform(const char* url)
{
    if (!m_pCurl || !url)
        return false;
    return Transfer(url, this, MemoryBodyWriter);
}

bool CurlSocket::TakeBody(size_t bytes)
{
    m_bodyBytes += static_cast<curl_off_t>(bytes);
    return m_maxBody < 0 || m_bodyBytes <= m_maxBody;
}

size_t CurlSocket::MemoryBodyWriter(char* data, size_t size, size_t count, void* target)
{
    auto* self = static_cast<CurlSocket*>(target);
    if (!self->TakeBody(size * count))
        return 0;
    std::string& body = self->m_strBody;
    const size_t bytes = size * count;
    if (body.capacity() - body.size() < bytes) {
        // Room for the rest of an announced body at once, instead of
        // growing step by step; an implausible announcement reserves
        // nothing. Else the body doubles, as a string does.
        size_t room = std::max(body.size() + bytes, 2 * body.capacity());
        curl_off_t length = -1;
        curl_easy_getinfo(self->m_pCurl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length > 0 && length <= kMaxReserveBytes)
            room = std::max(room, static_cast<size_t>(length));
        try {
            GrowBody(body, room);
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    return call_wirte_func(data, size, count, &self->m_strBody);
}

bool CurlSocket::easyPerform(const char* url, const char* path)
{
    if (!m_pCurl || !url || !path)
        return false;
    std::string partPath = std::string(path) + ".part-XXXXXX";
    const int fd = mkstemp(partPath.data());
    if (fd < 0)
        return false;
    fchmod(fd, 0644);
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        unlink(partPath.c_str());
        return false;
    }

    m_bodyFile = file;
    bool ok = Transfer(url, this, FileBodyWriter);
    m_bodyFile = nullptr;
    if (fclose(file) != 0 && ok) {
        m_nLastError = CURLE_WRITE_ERROR;
        ok = false;
    }
    if (ok) {
        long status = 0;
        curl_easy_getinfo(m_pCurl, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299) {
            m_nLastError = CURLE_HTTP_RETURNED_ERROR;
            ok = false;
        }
    }
    // A file under `path` only ever holds a whole, successful download.
    if (ok && rename(partPath.c_str(), path) != 0) {
        m_nLastError = CURLE_WRITE_ERROR;
        ok = false;
    }
    if (!ok)
        unlink(partPath.c_str());
    return ok;
}

void CurlSocket::setProgressFunction(ProgressFunction function)
{
    if (!m_pCurl)
        return;
    m_progress = function;
    curl_easy_setopt(m_pCurl, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
    curl_easy_setopt(m_pCurl, CURLOPT_XFERINFODATA, this);
}

void CurlSocket::setAbortFlag(const std::atomic<bool>* flag)
{
    if (!m_pCurl)
        return;
    m_abort = flag;
    curl_easy_setopt(m_pCurl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_pCurl, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
    curl_easy_setopt(m_pCurl, CURLOPT_XFERINFODATA, this);
}

void CurlSocket::setMaxBodySize(curl_off_t bytes)
{
    if (!m_pCurl)
        return;
    m_maxBody = bytes < 0 ? -1 : bytes;
    curl_easy_setopt(m_pCurl, CURLOPT_MAXFILESIZE_LARGE, m_maxBody < 0 ? curl_off_t(0) : m_maxBody);
}

size_t CurlSocket::FileBodyWriter(char* data, size_t size, size_t count, void* target)
{
    auto* self = static_cast<CurlSocket*>(target);
    if (!self->TakeBody(size * count))
        return 0;
    return call_wirte_file_func(data, size, count, self->m_bodyFile);
}

size_t CurlSocket::call_wirte_func(char* data, size_t size, size_t count, void* target)
{
    const size_t bytes = size * count;
    try {
        static_cast<std::string*>(target)->append(data, bytes);
    } catch (const std::bad_alloc&) {
        return 0;  // out of memory ends the transfer with CURLE_WRITE_ERROR
    }
    return bytes;
}

size_t CurlSocket::header_callback(char* data, size_t size, size_t count, void* target)
{
    return call_wirte_func(data, size, count, target);
}

size_t CurlSocket::call_wirte_file_func(char* data, size_t size, size_t count, void* target)
{
    return fwrite(data, size, count, static_cast<FILE*>(target)) * size;
}

int CurlSocket::ProgressCallback(void* user, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t,
                                 curl_off_t)
{
    const auto* self = static_cast<const CurlSocket*>(user);
    if (self->m_abort && self->m_abort->load())
        return 1;
    if (self->m_progress && downloadTotal > 0)
        self->m_progress(static_cast<int>(downloadNow * 100 / downloadTotal));
    return 0;
}
