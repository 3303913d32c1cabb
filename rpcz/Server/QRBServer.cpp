/*
 * Routes the product-specific answers of the server to a ServerProduct when one is set and to the
 * Server defaults otherwise. The pointer is read afresh on each call, while the product's own RPC
 * service is created when Start builds the services. Construction and destruction bracket the undo
 * object finder, which works on the root.
 */
#include "rpcz/Server/QRBServer.h"

#include "Engine/EngineContext.h"
#include "Storage/ServerObject.h"
#include "Storage/UndoableAction.h"
#include "rpcz/Server/ServerProduct.h"
#include "rpcz/service.h"

namespace Quorvane {

QRBServer::QRBServer(EngineContext& context) : Server(context.GetServerRoot(), kServiceType)
{
    UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(&GetRoot()));
}

QRBServer::~QRBServer()
{
    // Stopped here rather than left to the base destructor, so that the RPC workers are finished
    // before the finder goes. The base destructor's own Stop then returns at once.
    Stop();
    UndoableAction::SetObjectFinder({});
}

std::string QRBServer::GetProductName()
{
    return mProduct != nullptr ? mProduct->GetProductName() : Server::GetProductName();
}

std::string QRBServer::GetProductNameCode()
{
    return mProduct != nullptr ? mProduct->GetProductNameCode() : Server::GetProductNameCode();
}

std::string QRBServer::GetProductVersion()
{
    return mProduct != nullptr ? mProduct->GetProductVersion() : Server::GetProductVersion();
}

bool QRBServer::AllowClient(const std::string& clientName, const std::string& clientVersion,
                            std::string& rejectionReason)
{
    if (mProduct == nullptr)
        return Server::AllowClient(clientName, clientVersion, rejectionReason);
    return mProduct->AllowClient(clientName, clientVersion, rejectionReason);
}

void QRBServer::RegisterProductServices(std::vector<std::unique_ptr<rpcz::service>>& services)
{
    if (mProduct == nullptr)
        return;
    if (std::unique_ptr<rpcz::service> service = mProduct->CreateProductService(*this))
        services.push_back(std::move(service));
}

} // namespace Quorvane
