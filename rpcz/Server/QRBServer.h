#pragma once

#include "rpcz/Server/Server.h"

namespace Quorvane {

class EngineContext;
class ServerProduct;

// The instrument's server: Server over the engine context's server root,
// announced as "_zarn-synth._tcp", with the API name "Quorvane Development"
// and API version 1, and the product's answers through its ServerProduct
// (Server's defaults while none is set).
//
// The root already holds the system meters ("|Meters") and the progress
// list ("|Progress"), which the engine context adds; the performances add
// "Current Performance" beside them. Construction installs the undo
// actions' object finder over the root (UndoableAction::SetObjectFinder);
// destruction removes it.
//
// Built once the engine context exists (as one of its components, so that
// it goes before the context's own members); the engine starts and stops it
// through EngineServices::server.
class QRBServer : public Server {
public:
    static constexpr const char* kServiceType = "_zarn-synth._tcp";
    static constexpr const char* kApiName = "Quorvane Development";
    static constexpr int kApiVersion = 1;

    explicit QRBServer(EngineContext& context);
    ~QRBServer() override;

    // Not owned; set before Start. Null: Server's defaults.
    void SetProduct(ServerProduct* product) { mProduct = product; }

    std::string GetApiName() override { return kApiName; }
    int GetApiVersion() override { return kApiVersion; }
    std::string GetProductName() override;
    std::string GetProductNameCode() override;
    std::string GetProductVersion() override;
    bool AllowClient(const std::string& clientName, const std::string& clientVersion,
                     std::string& rejectionReason) override;

protected:
    void RegisterProductServices(std::vector<std::unique_ptr<rpcz::service>>& services) override;

private:
    ServerProduct* mProduct = nullptr;
};

} // namespace Quorvane
