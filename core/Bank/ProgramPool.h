#pragma once

#include "Bank/Program.h"
#include "Storage/DynamicObjectPoolBase.h"

namespace Quorvane {

class Context;
class DynamicObjectPoolManager;

// The engine context's pool "Programs": the programs loaded for program
// changes, keyed by their sound-database row id. A program missing from the
// pool is made and loaded from its row in the background
// (Program::DoBackgroundLoad) by the pool manager's loader, which in the
// engine context is its "Background Loader" thread.
//
// The pool keeps the default rule of object pools: when the last holder lets
// a program go it stays loaded in the manager's cache of unreferenced
// objects, so the next lookup of its row finds it without loading it again,
// until the cache frees it (oldest first); a program no longer keyed to its
// row (taken out of the index) is deleted instead.
//
// An engine-context component: Create adds it to a context that has a pool
// manager, Get finds it (null where it is not built).
//
// Threads: the rules of every object pool; programs are made, found and
// released on the control side.
class ProgramPool : public DynamicObjectPool<Program> {
public:
    explicit ProgramPool(DynamicObjectPoolManager& manager);

    // Adds the pool to `context` over the context's pool manager. Throws
    // std::logic_error when the context has no pool manager or has a pool
    // already.
    static ProgramPool& Create(Context& context);
    static ProgramPool* Get(const Context& context);

protected:
    const char* GetNewObjectName() const override { return "Program"; }
};

} // namespace Quorvane
