#pragma once
// Receiver of the connections that a listening CVQSocket accepts.

class ITCPHandler {
public:
    virtual ~ITCPHandler() = default;

    // Called on one of the listening socket's accept threads once per
    // accepted connection, with its socket handle (blocking, close-on-exec);
    // with several accept threads, calls may run at once. Return true when
    // the handler took the handle over (it then closes it); false makes the
    // socket library close it at once. When the socket may run more accept
    // threads than it keeps waiting, the call may serve the connection to
    // its end; otherwise it must not block for long, as the next connection
    // waits meanwhile.
    virtual bool OnAccept(int handle) = 0;
};
