#pragma once

#include "rpcz/Server/ObjectPoolFinder.h"

namespace Quorvane {

class Context;

// The object service's way to the context's "Programs" and "Performances"
// pools, looked up at each call (a pool made after the server started is
// found too). A context component made before the server, so that it
// outlives the server's workers.
class ContextObjectPools final : public ObjectPoolFinder {
public:
    explicit ContextObjectPools(const Context& context) : mContext(context) {}

    DynamicObjectPoolBase* FindObjectPool(const char* name) override;

private:
    const Context& mContext;
};

} // namespace Quorvane
