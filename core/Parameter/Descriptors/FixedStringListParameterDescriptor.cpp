/*
 * Treats an int as an index into a caller-owned array of names, finding text by linear search and
 * values by direct access. The count and the longest length are fixed at construction, while each
 * conversion reads the array again. A null entry keeps its position but shows as empty text and
 * matches no input.
 */
#include "Parameter/Descriptors/FixedStringListParameterDescriptor.h"

#include <cstring>
#include <memory>

#include "Parameter/Descriptors/GenericParameterStorageConverter.h"
#include "Parameter/Descriptors/IntegerNumberParameterTextConverter.h"
#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"

namespace Quorvane {

namespace {

int LongestLength(const char* const* texts, int count)
{
    std::size_t longest = 0;
    for (int i = 0; i < count; ++i) {
        if (texts[i] != nullptr)
            longest = std::max(longest, std::strlen(texts[i]));
    }
    return static_cast<int>(longest);
}

} // namespace

// Four names with first 0 give the range 0 to 3; first 1 leaves position 0 out of it.
FixedStringListParameterDescriptor::FixedStringListParameterDescriptor(const char* name, const char* const* texts,
                                                                       int count,
                                                                       const ParameterStorageConverter* storage,
                                                                       bool withModulationIntensity, int first)
    : BasicParameterDescriptor(name, first, count - 1, &IntegerNumberParameterTextConverter<false>::GetInstance(),
                               STRING_LIST, storage, false),
      mTexts(texts),
      mCount(count < 0 ? 0 : count),
      mLongestTextLength(LongestLength(texts, count))
{
    // Made in the body, after the base is built, because the intensity descriptor takes this
    // object as its target.
    if (withModulationIntensity) {
        SetModulationIntensityDescriptor(std::make_unique<ModulationIntensityParameterDescriptor>(
            this, &IntegerNumberParameterTextConverter<false>::GetInstance(),
            &GenericParameterStorageConverter::GetInstance(), 0));
    }
}

ParameterValue FixedStringListParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    // With duplicate names the lowest position wins.
    for (int i = 0; i < mCount; ++i) {
        if (mTexts[i] != nullptr && text == mTexts[i])
            return ParameterValue(std::int32_t{i});
    }
    return ParameterValue(std::int32_t{0});
}

std::string FixedStringListParameterDescriptor::ConvertValueToText(const ParameterValue& value) const
{
    const int position = GetIntOrZero(value);
    // The value is checked against the list, not the range, so a position below first still shows
    // its name.
    if (position < 0 || position >= mCount || mTexts[position] == nullptr)
        return {};
    return mTexts[position];
}

int FixedStringListParameterDescriptor::GetMaxTextLength() const
{
    return mLongestTextLength;
}

} // namespace Quorvane
