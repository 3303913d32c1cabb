#pragma once

#include <vector>

#include "Engine/EngineServices.h"
#include "Engine/EngineStages.h"

namespace Quorvane {

class PoolObject;

// The root of the product object: the engine's product seam and its block
// hook, and the pool objects the product keeps referenced for as long as it
// lives (each released with one reference drop when the product goes).
//
// Threads: HoldObject and ReplaceHeldObject on control threads (they take the
// object-tree write lock of the installed context through the pool objects).
class ProductBase : public EngineProduct, public ProductBlockHooks {
public:
    ProductBase();
    // Releases every held object (one reference each), then frees the list.
    ~ProductBase() override;
    ProductBase(const ProductBase&) = delete;
    ProductBase& operator=(const ProductBase&) = delete;

    // Keeps `object` referenced (one reference added); null is ignored.
    void HoldObject(PoolObject* object);
    // When `oldObject` is held: releases it (one reference), holds `newObject`
    // in its place (one reference added). Nothing when `oldObject` is not
    // held.
    void ReplaceHeldObject(PoolObject* oldObject, PoolObject* newObject);
    const std::vector<PoolObject*>& GetHeldObjects() const { return mHeldObjects; }

    // The engine's housekeeping step, last in the sub-rate pass (audio
    // thread): nothing.
    void OnEnginePassEnd() override {}

private:
    std::vector<PoolObject*> mHeldObjects;
};

} // namespace Quorvane
