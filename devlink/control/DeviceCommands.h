#pragma once
// MCTP/1.0 commands to a client's camera or encoder, shared by the command
// exports and the RTSP-over-TCP source's zoom-step query. Each call opens its
// own connection on the calling thread.

#include "devlink/devlink.h"

namespace devlink {

struct ClientContext;

// Sends PTZ `command` with `value` to the client's host and port. On an "OK"
// reply stores the reply number (the integer after the reply's first '@', -1
// without one) in *replyNumber, calls the registered PtzReplyCallback with
// (handle, command, reply number, 0) on this thread, and returns 1. 0 for a
// raw-UDP client and on every failure; the callback is not called then.
int SendPtzCommand(ClientContext& context, int command, int value, int* replyNumber);

// Replaces the process-wide PTZ reply callback (null clears it).
void SetPtzReplyCallback(PtzReplyCallback callback);

}  // namespace devlink
