/*
 * Adds the pool to a context over the pool manager that context already holds, and finds it again
 * for later callers.
 */
#include "Bank/ProgramPool.h"

#include <stdexcept>

#include "Engine/Context/Context.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/ObjectPoolNames.h"

namespace Quorvane {

ProgramPool::ProgramPool(DynamicObjectPoolManager& manager)
    : DynamicObjectPool<Program>(ObjectPoolNames::kPrograms, manager)
{
}

ProgramPool& ProgramPool::Create(Context& context)
{
    DynamicObjectPoolManager* manager = context.GetComponent<DynamicObjectPoolManager>();
    // Checked before the dereference below; the manager therefore has to be in the context before
    // Create runs.
    if (manager == nullptr)
        throw std::logic_error("the \"Programs\" pool needs the engine context's pool manager");
    return context.GetComponents().Emplace<ProgramPool>(*manager);
}

ProgramPool* ProgramPool::Get(const Context& context)
{
    return context.GetComponent<ProgramPool>();
}

} // namespace Quorvane
