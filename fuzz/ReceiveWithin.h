#pragma once

// A fuzz target's blocking receive on a ZeroMQ socket. libFuzzer's timers
// send the process signals, which interrupt a blocking receive (EINTR,
// which cppzmq throws); the receive goes on after an interruption, as the
// RPC layer's own loops do, until a frame comes or the time is up.

#include <chrono>

#include <zmq.hpp>

#include "rpcz/zmq_utils.h"

namespace Quorvane::Fuzzing {

// One frame within `timeout` of the call: true when it came. The socket's
// receive timeout (ZMQ_RCVTIMEO) bounds each wait, so it should be short
// beside `timeout`.
inline bool ReceiveWithin(zmq::socket_t& socket, zmq::message_t& frame, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // False: interrupted, or no frame within the socket's receive timeout.
    while (!rpcz::receive_message(socket, &frame)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
    return true;
}

} // namespace Quorvane::Fuzzing
