#pragma once

#include "Parameter/Descriptors/ParameterStorageConverter.h"

namespace Quorvane {

// Stores the value as it is, whatever its kind: the default storage
// converter of integer descriptors.
class GenericParameterStorageConverter final : public ParameterStorageConverter {
public:
    // The shared instance; safe to use during static initialisation.
    static const GenericParameterStorageConverter& GetInstance();

    ParameterValue ConvertValueToStorage(const ParameterValue& value) const override { return value; }
    ParameterValue ConvertValueFromStorage(const ParameterValue& stored) const override { return stored; }
};

} // namespace Quorvane
