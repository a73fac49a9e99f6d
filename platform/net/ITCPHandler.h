#pragma once
// Receiver of the connections that a listening CVQSocket accepts.

class ITCPHandler {
public:
    virtual ~ITCPHandler() = default;

    // Called on one of the listening socket's accept threads once per
    // accepted connection, with its socket handle (blocking, close-on-exec);
    // with several accept threads, calls may run at once. Return true when
    // the handler took the handle over (it then closes it); false makes the
    // socket library close it at once. Must not block for long: the next
    // connection waits meanwhile.
    virtual bool OnAccept(int handle) = 0;
};
