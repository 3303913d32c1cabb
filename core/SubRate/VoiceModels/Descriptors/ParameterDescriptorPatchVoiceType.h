#pragma once

#include "Parameter/Descriptors/IntParameterDescriptor.h"

namespace Quorvane {

// The voice model of a program patch: a position in the voice-model registry
// (type STRING_LIST), shown as the model's name and stored as its UUID.
// Without a registry, or with an empty one, the range is 0 to 0.
class ParameterDescriptorPatchVoiceType : public IntParameterDescriptor {
public:
    // Stores the model's UUID; reads a UUID back as its model's position, or
    // 0 (the first model) when no model has it. A position outside the
    // registry stores the null UUID.
    class StorageConverter final : public ParameterStorageConverter {
    public:
        ParameterValue ConvertValueToStorage(const ParameterValue& value) const override;
        ParameterValue ConvertValueFromStorage(const ParameterValue& stored) const override;
    };

    explicit ParameterDescriptorPatchVoiceType(const char* name);

    int GetMinimumInt() const override { return 0; }
    int GetMaximumInt() const override;
    ParameterType GetType() const override { return STRING_LIST; }
    // The model's name; "" outside the registry.
    std::string ConvertValueToText(const ParameterValue& value) const override;
    // The first model from position 1 on whose name equals `text` exactly,
    // else 0.
    ParameterValue ConvertTextToValue(const std::string& text) const override;

private:
    StorageConverter mOwnStorageConverter;
};

} // namespace Quorvane
