#pragma once

namespace rpcz {

// Command codes of the in-process messages between the callers, the broker
// and the workers of a connection manager. Each travels as a one-byte frame
// right after the empty delimiter frame.

// Caller to broker. kRequest and kReply are reserved: requests and replies
// now go out on the network sockets from the threads that make them.
constexpr char kRequest = 0x01;
constexpr char kConnect = 0x02;
constexpr char kBind = 0x03;
constexpr char kReply = 0x04;
constexpr char kQuit = 0x0f;
constexpr char kRunClosure = 0x11;  // also broker to worker

// Broker to worker.
constexpr char kHandleRequest = 0x12;
constexpr char kHandleResponse = 0x13;
constexpr char kWorkerQuit = 0x1f;

// Worker to broker. kWorkerIdle is reserved: a worker reports that it is
// idle without a message.
constexpr char kReady = 0x21;
constexpr char kWorkerDone = 0x22;
constexpr char kWorkerIdle = 0x23;

// Broker to caller, in place of the answer to kConnect or kBind when ZeroMQ
// refused the endpoint: empty frame, this byte, then ZeroMQ's error number
// as a 64-bit frame.
constexpr char kRefused = 0x31;

}  // namespace rpcz
