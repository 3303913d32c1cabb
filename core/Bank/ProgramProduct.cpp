/*
 * Keeps the product pointer in a context component that the first Install adds; later calls only
 * exchange the atomic pointer inside it, which Find reads.
 */
#include "Bank/ProgramProduct.h"

#include <atomic>

#include "Engine/Context/Context.h"

namespace Quorvane {

namespace {

// The context component that names the product.
struct ProgramProductEntry {
    std::atomic<ProgramProduct*> product{nullptr};
};

} // namespace

void ProgramProduct::Install(Context& context, ProgramProduct* product)
{
    ProgramProductEntry* entry = context.GetComponents().Find<ProgramProductEntry>();
    if (entry == nullptr)
        entry = &context.GetComponents().Emplace<ProgramProductEntry>();
    // Pairs with the acquire load in Find, so a reader that sees the pointer also sees the product
    // as set up before this call.
    entry->product.store(product, std::memory_order_release);
}

ProgramProduct* ProgramProduct::Find(Context& context)
{
    const ProgramProductEntry* entry = context.GetComponents().Find<ProgramProductEntry>();
    return entry != nullptr ? entry->product.load(std::memory_order_acquire) : nullptr;
}

} // namespace Quorvane
