/*
 * Translates a voice model between its registry position, its UUID and its name. Each conversion
 * asks the registry afresh, so nothing is cached and the results follow whichever registry is
 * installed. Positions are used in memory only; the UUID is what gets stored, so stored data still
 * finds its model if the registry order changes.
 */
#include "SubRate/VoiceModels/Descriptors/ParameterDescriptorPatchVoiceType.h"

#include <algorithm>

#include "SubRate/VoiceModels/Descriptors/VoiceModelRegistry.h"

namespace Quorvane {

namespace {

int VoiceModelCount()
{
    const VoiceModelRegistry* registry = VoiceModelRegistry::GetInstance();
    return registry != nullptr ? registry->GetVoiceModelCount() : 0;
}

} // namespace

ParameterValue ParameterDescriptorPatchVoiceType::StorageConverter::ConvertValueToStorage(const ParameterValue& value) const
{
    const VoiceModelRegistry* registry = VoiceModelRegistry::GetInstance();
    const int index = GetIntOrZero(value);
    // The registry takes only indexes from 0 to its count - 1, so the range is tested before the
    // lookup.
    if (registry == nullptr || index < 0 || index >= registry->GetVoiceModelCount())
        return ParameterValue(Uuid());
    return ParameterValue(registry->GetVoiceModelUuid(index));
}

ParameterValue ParameterDescriptorPatchVoiceType::StorageConverter::ConvertValueFromStorage(const ParameterValue& stored) const
{
    const VoiceModelRegistry* registry = VoiceModelRegistry::GetInstance();
    // A stored value of any other type is not searched for and reads as position 0.
    if (registry != nullptr && stored.GetType() == ParameterValue::UUID) {
        const Uuid uuid = stored.GetAsUuid();
        for (int i = 0; i < registry->GetVoiceModelCount(); ++i) {
            if (registry->GetVoiceModelUuid(i) == uuid)
                return ParameterValue(std::int32_t{i});
        }
    }
    return ParameterValue(std::int32_t{0});
}

ParameterDescriptorPatchVoiceType::ParameterDescriptorPatchVoiceType(const char* name)
    : IntParameterDescriptor(name, nullptr, nullptr)
{
    SetConverters(nullptr, &mOwnStorageConverter);
}

int ParameterDescriptorPatchVoiceType::GetMaximumInt() const
{
    // Twelve models give 11; an empty registry would give -1, which is raised to 0 so that the
    // maximum never falls below the minimum.
    return std::max(0, VoiceModelCount() - 1);
}

std::string ParameterDescriptorPatchVoiceType::ConvertValueToText(const ParameterValue& value) const
{
    const VoiceModelRegistry* registry = VoiceModelRegistry::GetInstance();
    const int index = GetIntOrZero(value);
    if (registry == nullptr || index < 0 || index >= registry->GetVoiceModelCount())
        return {};
    return registry->GetVoiceModelName(index);
}

ParameterValue ParameterDescriptorPatchVoiceType::ConvertTextToValue(const std::string& text) const
{
    const VoiceModelRegistry* registry = VoiceModelRegistry::GetInstance();
    if (registry != nullptr) {
        // Position 0 needs no test, since its name ends in the fallback 0 anyway. Should a later
        // model share that name, the later one is returned.
        for (int i = 1; i < registry->GetVoiceModelCount(); ++i) {
            if (registry->GetVoiceModelName(i) == text)
                return ParameterValue(std::int32_t{i});
        }
    }
    return ParameterValue(std::int32_t{0});
}

} // namespace Quorvane
