#pragma once
// The record file server: publishes the recordings of this computer's record
// drives on one TCP port (HTTP record queries, backup downloads, RTSP
// replay). A host program creates one CVaultlib, sets its callback and
// starts it; the server reports each client to the host through
// IRecClientLoginCallback and asks it for device names.

#include <cstdint>

#define VAULTLIB_API __attribute__((visibility("default")))

// Passed by pointer to OnClientEvent; valid only during the call.
struct RecClientEvent {
    int32_t type;    // 0 HTTP query, 2 RTSP replay, 3 backup download
    int32_t value;   // 2 for an RTSP replay, else 0
    char text[520];  // all zero
};
static_assert(sizeof(RecClientEvent) == 528);

// One row of the host's device list (GetDeviceList).
struct RecDeviceInfo {
    int32_t id;
    int32_t type;
    char name[128];  // UTF-8, NUL-terminated
};
static_assert(sizeof(RecDeviceInfo) == 136);

// Implemented by the host. Called on the server's connection threads,
// several at a time; the implementation must allow that and must not call
// StopService from inside a call. The session argument is an opaque handle
// for GetClientAddr and RemoveClient.
class IRecClientLoginCallback {
public:
    virtual ~IRecClientLoginCallback() = default;
    virtual void OnClientEvent(void* session, const RecClientEvent* event) = 0;
    // leave: 0 after an HTTP query or an RTSP connection, 3 after a backup download.
    virtual void OnClientLeave(void* session, int32_t leave) = 0;
    // Fills at most 200 rows and sets *count to the number filled (preset 0).
    virtual void GetDeviceList(void* session, RecDeviceInfo* rows, int32_t* count) = 0;
    // deviceId: a channel id with its last decimal digit cleared. Writes the
    // name (at most 126 UTF-16 units and a terminator) into the 128 zeroed
    // units of name; non-zero when the device exists.
    virtual int GetDeviceName(void* session, int32_t deviceId, char16_t* name) = 0;
};

class CVaultlib_i;

class CVaultlib {
public:
    VAULTLIB_API CVaultlib();
    // Closes the listening socket. Sessions still running are not stopped:
    // call StopService first.
    VAULTLIB_API ~CVaultlib();
    CVaultlib(const CVaultlib&) = delete;
    CVaultlib& operator=(const CVaultlib&) = delete;

    // Process-wide: every CVaultlib of the process uses the last callback set.
    VAULTLIB_API void SetClientLoginCB(IRecClientLoginCallback* callback);

    // Listens on address:port (dotted IPv4 of a local address). The third
    // argument is not used. 1 on success, 0 when nothing listens.
    VAULTLIB_API int StartService(uint16_t port, const char* address, uint16_t unused);
    // Stops every session and the listening socket, and ends the threads
    // kept for sessions; 1.
    VAULTLIB_API int StopService();
    // Peer of a session: dotted IPv4 text into a buffer of at least 128
    // bytes and its port. 1 on success, 0 otherwise.
    VAULTLIB_API int GetClientAddr(void* session, char* address, uint16_t& port);
    // Stops and frees a session of the list; an unknown session is left alone.
    VAULTLIB_API void RemoveClient(void* session);

    // Credentials that backup downloads must present; with none set every
    // download is refused. Safe from any thread.
    VAULTLIB_API void SetBackupCredentials(const char* user, const char* password);

    // The most connections one client address may hold at once (0, the
    // default: no limit); one more is refused at once with a reset and
    // logged once a minute per address. For the connections accepted from
    // now on; safe from any thread.
    VAULTLIB_API void SetAddressLimit(int most);

    // The engine's own log lines (refused connections, threads that cannot
    // start) go to the day files of this folder, the host's log folder,
    // from now on; until then they are dropped. Process-wide; false when
    // the log cannot start there.
    VAULTLIB_API bool SetLogFolder(const char* folder);

    // The implementation, for the host's tests; not exported.
    CVaultlib_i* Impl() const { return m_impl; }

private:
    CVaultlib_i* m_impl;
};
