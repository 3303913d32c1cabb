/*
 * Holds the algorithms in one vector whose positions serve as registry indices, with a map from
 * type number to position beside it. The constructor puts the bypass in first, so a UUID lookup
 * that finds nothing still has an entry to return. Register only appends, which keeps indices
 * handed out earlier valid. Install ties a manager to a context and publishes it as the registry
 * instance, and the destructor withdraws it.
 */
#include "SubRate/Fx/EffectAlgorithmManager.h"

#include "Engine/Context/Context.h"
#include "System/MakerUuid.h"
#include "SubRate/Fx/EffectAlgorithmBypass.h"
#include "SubRate/Fx/EffectLegacyTypeTable.h"

namespace Quorvane {

namespace {

bool IsInRange(int index, std::size_t count)
{
    return index >= 0 && static_cast<std::size_t>(index) < count;
}

} // namespace

EffectAlgorithmManager::EffectAlgorithmManager()
{
    auto bypass = std::make_unique<EffectAlgorithmBypass>();
    bypass->SetRegistryIndex(0);
    mEntries.push_back({bypass.release(), false});
}

EffectAlgorithmManager::~EffectAlgorithmManager()
{
    // Another manager may have become the instance since; it must stay in place when this one
    // goes.
    if (EffectAlgorithmRegistry::GetInstance() == this)
        EffectAlgorithmRegistry::SetInstance(nullptr);
    // Entries hold raw pointers, so popping alone would free nothing.
    while (!mEntries.empty()) {
        delete mEntries.back().algorithm;
        mEntries.pop_back();
    }
}

EffectAlgorithmManager& EffectAlgorithmManager::Install(Context& context)
{
    // A repeated call for the same context returns here and leaves the registry instance as it is.
    if (EffectAlgorithmManager* manager = Find(context))
        return *manager;
    EffectAlgorithmManager& manager = context.GetComponents().Emplace<EffectAlgorithmManager>();
    EffectAlgorithmRegistry::SetInstance(&manager);
    return manager;
}

EffectAlgorithmManager* EffectAlgorithmManager::Find(const Context& context)
{
    return context.GetComponent<EffectAlgorithmManager>();
}

bool EffectAlgorithmManager::Register(std::unique_ptr<EffectAlgorithmBase> algorithm, bool hidden)
{
    if (algorithm == nullptr)
        return false;
    const std::uint32_t type = algorithm->GetTypeNumber();
    // The bypass (entry 0) is not in the map: type 0 is refused as well.
    if (type == 0 || mIndexByType.count(type) != 0)
        return false;
    // The size before the push is the new entry's position: the first algorithm registered after
    // the bypass gets 1.
    const std::size_t index = mEntries.size();
    algorithm->SetRegistryIndex(static_cast<std::uint32_t>(index));
    mEntries.push_back({algorithm.release(), hidden});
    mIndexByType[type] = index;
    return true;
}

const EffectAlgorithmBase& EffectAlgorithmManager::FindByUuid(const Uuid& uuid) const
{
    // Register checks type numbers but not UUIDs, so two entries may share one; the lower index
    // then wins.
    for (const Entry& entry : mEntries) {
        if (Uuid(entry.algorithm->GetUuid()) == uuid)
            return *entry.algorithm;
    }
    return *mEntries.front().algorithm;
}

int EffectAlgorithmManager::FindIndexOfType(std::uint32_t typeNumber) const
{
    // The constructor does not enter the bypass in the map, so type 0 has to be answered here.
    if (typeNumber == 0)
        return 0;
    const auto found = mIndexByType.find(typeNumber);
    return found == mIndexByType.end() ? -1 : static_cast<int>(found->second);
}

Uuid EffectAlgorithmManager::GetLegacyTypeUuid(std::uint32_t fieldNumber)
{
    return Uuid(MakeMakerUuid(FindLegacyEffectTypeNumber(fieldNumber)));
}

std::string EffectAlgorithmManager::GetAlgorithmDisplayName(int index) const
{
    return IsInRange(index, mEntries.size()) ? mEntries[index].algorithm->GetDisplayName() : "";
}

Uuid EffectAlgorithmManager::GetAlgorithmUuid(int index) const
{
    return IsInRange(index, mEntries.size()) ? Uuid(mEntries[index].algorithm->GetUuid()) : Uuid();
}

bool EffectAlgorithmManager::IsAlgorithmSelectable(int index) const
{
    return IsInRange(index, mEntries.size()) && !mEntries[index].hidden;
}

} // namespace Quorvane
