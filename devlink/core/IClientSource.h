#pragma once
// What a client context asks of its stream source. The context creates the
// source through the source factory, then calls Open and Start (Close when
// either fails), and at the end Stop, all on the caller's thread of the
// create and stop exports. A stopped source is closed by its destructor,
// when the context goes.

namespace devlink {

class IClientSource {
public:
    virtual ~IClientSource() = default;

    // Creates the session, the extra threads and the buffers. 1 or 0.
    virtual int Open() = 0;
    // Starts the source thread: 0 when it started, anything else when not.
    virtual int Start() = 0;
    // Sets the stop flag, wakes the source's waits, waits for its thread and
    // reports (256, 3). When it returns, the source raises no more events.
    virtual int Stop() = 0;
    // Deletes what Open made; called after Stop or by the destructor, and
    // safe without Open and twice.
    virtual void Close() = 0;
};

}  // namespace devlink
