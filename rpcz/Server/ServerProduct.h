#pragma once

#include <memory>
#include <string>

namespace rpcz {
class service;
}

namespace Quorvane {

class Server;

// The product's answers to the server: its identity, the admission of
// clients and its own RPC service. The product layer implements it; without
// one the server gives its defaults (empty texts, every client admitted, no
// product service).
//
// Threads: RPC worker threads, several at once, except CreateProductService
// (the thread that starts the server).
class ServerProduct {
public:
    virtual ~ServerProduct() = default;

    virtual std::string GetProductName() = 0;
    virtual std::string GetProductNameCode() = 0;
    virtual std::string GetProductVersion() = 0;
    // Whether a client may join; when not, `rejectionReason` holds the text
    // to show.
    virtual bool AllowClient(const std::string& clientName, const std::string& clientVersion,
                             std::string& rejectionReason) = 0;
    // The product's service for `server`, registered after the server's
    // own; null for none.
    virtual std::unique_ptr<rpcz::service> CreateProductService(Server& server) { return nullptr; }
};

} // namespace Quorvane
