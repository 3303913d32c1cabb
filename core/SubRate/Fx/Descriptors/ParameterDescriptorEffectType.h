#pragma once

#include "Parameter/Descriptors/IntParameterDescriptor.h"

namespace Quorvane {

// The algorithm of an insert effect: its type number in the effect-algorithm
// registry (type STRING_LIST), shown as the display name and stored as the
// algorithm's UUID. Without a registry, or with an empty one, the range is 0
// to 0.
class ParameterDescriptorEffectType : public IntParameterDescriptor {
public:
    // Stores the algorithm's UUID; reads a UUID back as its algorithm's type
    // number, or 0 (the first algorithm) when none has it. A type outside the
    // registry stores the null UUID.
    class StorageConverter final : public ParameterStorageConverter {
    public:
        ParameterValue ConvertValueToStorage(const ParameterValue& value) const override;
        ParameterValue ConvertValueFromStorage(const ParameterValue& stored) const override;
    };

    explicit ParameterDescriptorEffectType(const char* name);

    int GetMinimumInt() const override { return 0; }
    int GetMaximumInt() const override;
    ParameterType GetType() const override { return STRING_LIST; }
    // In range and not marked as not selectable.
    bool IsValidValue(const ParameterValue& value) const override;
    // The display name; "" outside the registry. Typed text is read as the
    // type number.
    std::string ConvertValueToText(const ParameterValue& value) const override;

private:
    StorageConverter mOwnStorageConverter;
};

} // namespace Quorvane
