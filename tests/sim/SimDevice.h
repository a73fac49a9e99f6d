#pragma once
// A simulated device behind a SimServer. The server calls Serve once per
// accepted connection, each on a thread of its own, so Serve must guard the
// device's state against concurrent connections. Serve returns when it is
// done with the connection (the server then closes it) or when a read fails
// because the server shut the connection down to stop.

namespace devsim {

class SimConnection;

class SimDevice {
public:
    virtual ~SimDevice() = default;
    virtual void Serve(SimConnection& connection) = 0;
    // What the devsim program prints for this device, e.g. "camera".
    virtual const char* Kind() const = 0;
};

}  // namespace devsim
