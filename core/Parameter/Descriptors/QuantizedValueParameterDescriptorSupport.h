#pragma once

#include "Parameter/Descriptors/ParameterStorageConverter.h"

namespace Quorvane {

// What a descriptor of values counted in time quanta carries besides its
// range: the number of quanta per second and the storage converter that
// keeps such values as float seconds in stored messages.
class QuantizedValueParameterDescriptorSupport {
public:
    // Stores a count of quanta v as the float v ÷ quantum (seconds) and reads
    // a stored float f back as the int nearest to f × quantum (single
    // precision, ties to even). A value that is not an int stores 0.0; a
    // stored value that is not a float, or is NaN, reads back as 0; one
    // beyond the int range as the nearest int.
    class StorageConverter final : public ParameterStorageConverter {
    public:
        // quantaPerSecond above 0; anything else is taken as 1.
        explicit StorageConverter(float quantaPerSecond);

        ParameterValue ConvertValueToStorage(const ParameterValue& value) const override;
        ParameterValue ConvertValueFromStorage(const ParameterValue& stored) const override;

        float GetQuantaPerSecond() const { return mQuantaPerSecond; }

    private:
        float mQuantaPerSecond;
    };

    explicit QuantizedValueParameterDescriptorSupport(float quantaPerSecond);

    const StorageConverter& GetQuantizedStorageConverter() const { return mStorageConverter; }
    float GetQuantaPerSecond() const { return mStorageConverter.GetQuantaPerSecond(); }

private:
    StorageConverter mStorageConverter;
};

} // namespace Quorvane
