#pragma once

#include "Parameter/Descriptors/BasicParameterDescriptor.h"

namespace Quorvane {

// A choice among a fixed list of names: type STRING_LIST, range `first` to
// count − 1, the value being the position in the list. Texts convert by
// exact (case-sensitive) comparison; an unknown text selects position 0 and
// a position outside the list shows as "".
class FixedStringListParameterDescriptor : public BasicParameterDescriptor {
public:
    // `texts` (count entries) is not copied and must outlive the descriptor.
    // A null storage converter selects GenericParameterStorageConverter (the
    // position itself is stored). With `withModulationIntensity` the
    // intensity descriptor uses the default integer text and storage
    // converters.
    FixedStringListParameterDescriptor(const char* name, const char* const* texts, int count,
                                       const ParameterStorageConverter* storage, bool withModulationIntensity,
                                       int first);

    // The position of the first text equal to `text`, 0 when none is; not
    // clipped.
    ParameterValue ConvertTextToValue(const std::string& text) const override;
    // The text at the position (a value that is not an int counts as 0); ""
    // outside the list.
    std::string ConvertValueToText(const ParameterValue& value) const override;
    // The longest text's length in bytes.
    int GetMaxTextLength() const override;

    int GetCount() const { return mCount; }
    const char* const* GetTexts() const { return mTexts; }

private:
    const char* const* mTexts;
    int mCount;
    int mLongestTextLength;
};

} // namespace Quorvane
