#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace rpcz {

class connection_manager;
class service;

// Application error of a request whose service method raised an exception
// before anyone answered; the text names the service, the method and the
// failure.
constexpr int kServiceMethodFailed = -6;

// Serves protocol-buffer services on bound endpoints. A request names its
// service by the descriptor's short name ("ObjectService") and its method by
// name; a worker thread of the connection manager parses it and runs the
// method. Requests that cannot be run are answered with the layer's
// application errors (INVALID_HEADER, NO_SUCH_SERVICE, NO_SUCH_METHOD,
// INVALID_MESSAGE) or, when malformed beyond that, not at all.
//
// No exception of a service method leaves the request handler: one raised
// before the request was answered is answered with kServiceMethodFailed and
// printed as an "ERROR: " line.
//
// Register services before binding. Destroying the server stops it from
// taking requests (later ones get no answer) and waits until the requests
// running on other threads have returned from their service methods; the
// services must live until then. Answers kept for later still go out.
class server {
public:
    // The manager must outlive the server.
    explicit server(connection_manager& manager);
    ~server();

    server(const server&) = delete;
    server& operator=(const server&) = delete;

    // Registers the service under its descriptor's name; a second
    // registration under that name replaces the first. The service stays the
    // caller's.
    void register_service(service* s);

    // Serves every registered service on the endpoint ("tcp://*:5555",
    // "inproc://5555"). Raises zmq::error_t when ZeroMQ refuses it.
    void bind(const std::string& endpoint);
    // The same with a limit on the size of one request frame in bytes
    // (ZMQ_MAXMSGSIZE): ZeroMQ drops the connection of a peer that sends a
    // larger one.
    void bind(const std::string& endpoint, std::int64_t max_message_size);

private:
    class registry;

    connection_manager& manager_;
    std::shared_ptr<registry> registry_;
};

}  // namespace rpcz
