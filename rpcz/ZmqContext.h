#pragma once

#include <zmq.hpp>

#include "System/DeletedAtShutdown.h"

namespace Quorvane::API {

// The process-wide ZeroMQ context: the RPC application and the server's
// notification socket share it, so that their in-process endpoints meet.
// It has one I/O thread, room for 1023 sockets, and its threads run with
// the normal time-sharing policy at the middle of that policy's priority
// range.
//
// Created by the first GetInstance and deleted by the shutdown registry;
// every socket made on it must be closed by then, since deleting it
// terminates the context, which waits for them.
class ZmqContext : public DeletedAtShutdown {
public:
    // The shared context, created on the first call. Null only for a call
    // made from inside the context's own creation. Raises zmq::error_t when
    // ZeroMQ cannot make or configure the context; a later call tries again.
    static zmq::context_t* GetInstance();

    ~ZmqContext() override;

private:
    ZmqContext();

    zmq::context_t mContext;
};

} // namespace Quorvane::API
