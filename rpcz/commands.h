#pragma once

namespace rpcz {

// Command codes of the in-process messages between the callers, the broker
// and the workers of a connection manager. Each travels as a one-byte frame
// right after the empty delimiter frame.

// Caller to broker. kRequest, kReply and kRunClosure are reserved: requests
// and replies go out on the network sockets from the threads that make
// them, and closures go to the workers' job queue.
constexpr char kRequest = 0x01;
constexpr char kConnect = 0x02;
constexpr char kBind = 0x03;
constexpr char kReply = 0x04;
constexpr char kQuit = 0x0f;
constexpr char kRunClosure = 0x11;

// Broker to worker: reserved; the broker hands work to the workers through
// their job queue.
constexpr char kHandleRequest = 0x12;
constexpr char kHandleResponse = 0x13;
constexpr char kWorkerQuit = 0x1f;

// Worker to broker: kWorkerDone when a worker ends. kReady and kWorkerIdle
// are reserved: a worker is ready when the manager's constructor returns,
// and idle workers take their jobs from the queue.
constexpr char kReady = 0x21;
constexpr char kWorkerDone = 0x22;
constexpr char kWorkerIdle = 0x23;

// Broker to caller, in place of the answer to kConnect or kBind when ZeroMQ
// refused the endpoint: empty frame, this byte, then ZeroMQ's error number
// as a 64-bit frame.
constexpr char kRefused = 0x31;

}  // namespace rpcz
