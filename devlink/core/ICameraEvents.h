#pragma once
// What a live camera or encoder stream asks of the device's event channel.
// The stream's source thread makes it through the source factory, logs it
// in with the stream's session once the stream plays, starts it, and stops
// it when the stream ends; the context outlives it.

#include <string>

namespace devlink {

class ICameraEvents {
public:
    virtual ~ICameraEvents() = default;

    // Opens the channel for the stream's session. 1 when the device
    // accepted, else 0 with the channel closed.
    virtual int Login(const std::string& sessionId) = 0;
    // Starts receiving: 0 when it started.
    virtual int Start() = 0;
    // Ends receiving and closes the channel; safe when never started. 0.
    virtual int Stop() = 0;
};

}  // namespace devlink
