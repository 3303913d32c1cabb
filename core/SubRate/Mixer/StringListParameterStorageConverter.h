#pragma once

#include "Parameter/Descriptors/ParameterStorageConverter.h"

namespace Quorvane {

class ParameterDescriptor;

// Stores a list choice as its text, so that it survives a change in the
// number or order of the list's entries while its text still exists: a
// value is stored as the descriptor's text of it, a stored text reads back
// through the descriptor's text conversion (a stored value that is not a
// text counts as the empty text).
class StringListParameterStorageConverter : public ParameterStorageConverter {
public:
    // `descriptor` outlives the converter.
    explicit StringListParameterStorageConverter(const ParameterDescriptor& descriptor) : mDescriptor(descriptor) {}

    ParameterValue ConvertValueToStorage(const ParameterValue& value) const override;
    ParameterValue ConvertValueFromStorage(const ParameterValue& stored) const override;

private:
    const ParameterDescriptor& mDescriptor;
};

} // namespace Quorvane
