/*
 * Translates an insert effect's type between its registry index, the algorithm's UUID and its
 * display name. The registry is fetched again on each call, so the range and the names follow
 * whatever is installed at that moment. A missing registry is handled in each conversion by a
 * fallback: the null UUID, type 0 or empty text.
 */
#include "SubRate/Fx/Descriptors/ParameterDescriptorEffectType.h"

#include <algorithm>

#include "SubRate/Fx/Descriptors/EffectAlgorithmRegistry.h"

namespace Quorvane {

namespace {

int AlgorithmCount()
{
    const EffectAlgorithmRegistry* registry = EffectAlgorithmRegistry::GetInstance();
    return registry != nullptr ? registry->GetAlgorithmCount() : 0;
}

} // namespace

ParameterValue ParameterDescriptorEffectType::StorageConverter::ConvertValueToStorage(const ParameterValue& value) const
{
    const EffectAlgorithmRegistry* registry = EffectAlgorithmRegistry::GetInstance();
    const int type = GetIntOrZero(value);
    // With 5 algorithms, types 0 to 4 have a UUID; 5 and -1 store the null UUID.
    if (registry == nullptr || type < 0 || type >= registry->GetAlgorithmCount())
        return ParameterValue(Uuid());
    return ParameterValue(registry->GetAlgorithmUuid(type));
}

ParameterValue ParameterDescriptorEffectType::StorageConverter::ConvertValueFromStorage(const ParameterValue& stored) const
{
    const EffectAlgorithmRegistry* registry = EffectAlgorithmRegistry::GetInstance();
    if (registry != nullptr && stored.GetType() == ParameterValue::UUID) {
        const Uuid uuid = stored.GetAsUuid();
        // The search runs upwards, so the lowest index wins if two algorithms share a UUID.
        for (int i = 0; i < registry->GetAlgorithmCount(); ++i) {
            if (registry->GetAlgorithmUuid(i) == uuid)
                return ParameterValue(std::int32_t{i});
        }
    }
    return ParameterValue(std::int32_t{0});
}

ParameterDescriptorEffectType::ParameterDescriptorEffectType(const char* name)
    : IntParameterDescriptor(name, nullptr, nullptr)
{
    SetConverters(nullptr, &mOwnStorageConverter);
}

int ParameterDescriptorEffectType::GetMaximumInt() const
{
    // Five algorithms give 4; none would give -1, which the lower bound lifts to 0.
    return std::max(0, AlgorithmCount() - 1);
}

bool ParameterDescriptorEffectType::IsValidValue(const ParameterValue& value) const
{
    if (!IntParameterDescriptor::IsValidValue(value))
        return false;
    const EffectAlgorithmRegistry* registry = EffectAlgorithmRegistry::GetInstance();
    const int type = GetIntOrZero(value);
    // Stricter than the range: without a registry, or with an empty one, the range still contains
    // 0, yet no value is valid.
    return registry != nullptr && type < registry->GetAlgorithmCount() && registry->IsAlgorithmSelectable(type);
}

std::string ParameterDescriptorEffectType::ConvertValueToText(const ParameterValue& value) const
{
    const EffectAlgorithmRegistry* registry = EffectAlgorithmRegistry::GetInstance();
    const int type = GetIntOrZero(value);
    if (registry == nullptr || type < 0 || type >= registry->GetAlgorithmCount())
        return {};
    return registry->GetAlgorithmDisplayName(type);
}

} // namespace Quorvane
