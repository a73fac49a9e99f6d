#pragma once
// HTTP(S) client over libcurl's easy interface.
//
// One object holds one transfer handle and the response of its last
// transfer (header lines and body), which the caller reads in place. Each
// object is used by one thread at a time; every call blocks that thread.
// Transfers ask for HTTP/1.1, follow at most 5 redirects, connect within
// 5000 ms and give up when fewer than 10 bytes per second arrive for 60
// seconds. These are set by easyInit, so easySetopt after it may change
// them. Certificates are checked against libcurl's default store (set
// CURLOPT_CAINFO to use another).

#include <curl/curl.h>

#include <atomic>
#include <string>

#include "wirelib/WirelibExport.h"

class WIRELIB_API CurlSocket {
public:
    // Receives the download progress in whole percent (0..100), on the
    // thread that runs easyPerform.
    using ProgressFunction = void (*)(int percent);

    // `flag` is only stored.
    explicit CurlSocket(bool flag);
    // Frees the handle and empties both texts.
    ~CurlSocket();
    CurlSocket(const CurlSocket&) = delete;
    CurlSocket& operator=(const CurlSocket&) = delete;

    // libcurl's global set-up and clean-up: once per process, on the main
    // thread, before the first and after the last transfer.
    static void globalInit();
    static void globalClean();
    // Both for the life of main(): made first in main(), before any thread
    // starts, as libcurl asks.
    struct Global {
        Global() { globalInit(); }
        ~Global() { globalClean(); }
        Global(const Global&) = delete;
        Global& operator=(const Global&) = delete;
    };

    // Frees any old handle, empties both texts and makes a new handle with
    // the defaults above. True when a handle exists afterwards.
    bool easyInit();
    // Frees the handle and empties both texts.
    void easyClean();

    // Sets one libcurl option on the handle; does nothing without a handle
    // or when the option does not take a value of this kind (integer options
    // take the number, text options a zero-terminated text that libcurl
    // copies; null resets a text option).
    void easySetopt(int option, long value);
    void easySetopt(int option, int value) { easySetopt(option, static_cast<long>(value)); }
    void easySetopt(int option, const char* value);

    // Fetches `url` with the body into getResponseBody(). The header and
    // body of any earlier transfer are dropped first. True when libcurl
    // reports success (any HTTP status); false without a handle.
    bool easyPerform(const char* url);
    // Fetches `url` with the body into the file at `path`. The body is
    // written to a temporary file beside it, which replaces `path` only when
    // the transfer succeeded with a final 2xx status and is removed
    // otherwise (a non-2xx status then gives false and
    // CURLE_HTTP_RETURNED_ERROR). False when the temporary file cannot be
    // created (result code unchanged) or there is no handle.
    bool easyPerform(const char* url, const char* path);

    // Reports progress to `function` during the following transfers of this
    // handle, once the caller switched progress on (CURLOPT_NOPROGRESS 0).
    void setProgressFunction(ProgressFunction function);
    // Ends the following transfers of this handle, with
    // CURLE_ABORTED_BY_CALLBACK, once `*flag` turns true (another thread
    // may set it). libcurl looks about once a second, and more often while
    // data flows, from the first connection attempt on. Switches progress
    // on; null stops looking.
    void setAbortFlag(const std::atomic<bool>* flag);
    // Ends the following transfers of this handle, with
    // CURLE_FILESIZE_EXCEEDED, once their body would exceed `bytes`: at once
    // when the server announces a longer body, else when more arrives. A
    // transfer to a file then leaves no file. Negative: no limit (the
    // default of a new handle).
    void setMaxBodySize(curl_off_t bytes);

    // libcurl's result code of the last transfer (CURLE_OK: success).
    CURLcode getLastError() const { return m_nLastError; }
    const std::string& getResponseHeader() const { return m_strHeader; }
    const std::string& getResponseBody() const { return m_strBody; }

    // libcurl callbacks: append to a std::string / write to a FILE; each
    // returns the bytes taken (fewer stops the transfer). header_callback
    // is call_wirte_func under the name the header option uses.
    static size_t call_wirte_func(char* data, size_t size, size_t count, void* target);
    static size_t header_callback(char* data, size_t size, size_t count, void* target);
    static size_t call_wirte_file_func(char* data, size_t size, size_t count, void* target);
    // `user` is the object: 1 (stop) once its abort flag is set; else calls
    // its ProgressFunction with now/total in percent while the total is
    // known, and gives 0 (continue).
    static int ProgressCallback(void* user, curl_off_t downloadTotal, curl_off_t downloadNow,
                                curl_off_t uploadTotal, curl_off_t uploadNow);

private:
    bool Transfer(const char* url, void* bodyTarget, curl_write_callback bodyWriter);
    // Body callback of transfers into memory; `target` is the object.
    static size_t MemoryBodyWriter(char* data, size_t size, size_t count, void* target);
    // Body callback of transfers into m_bodyFile; `target` is the object.
    static size_t FileBodyWriter(char* data, size_t size, size_t count, void* target);
    // Counts body bytes against the limit; false once it is exceeded.
    bool TakeBody(size_t bytes);

    CURL* m_pCurl;                  // owned transfer handle, or null
    [[maybe_unused]] bool m_bFlag;  // the constructor's flag, kept as given
    CURLcode m_nLastError;
    int m_nMaxRedirs;
    std::string m_strHeader;  // header lines of the last transfer, as received
    std::string m_strBody;    // body of the last transfer into memory
    ProgressFunction m_progress = nullptr;
    const std::atomic<bool>* m_abort = nullptr;
    curl_off_t m_maxBody = -1;   // body limit of the transfers, or -1
    curl_off_t m_bodyBytes = 0;  // body bytes of the transfer under way
    FILE* m_bodyFile = nullptr;  // target of a transfer to a file
};
