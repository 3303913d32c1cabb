/*
 * Converts between list positions and texts, searching the list from its start.
 */
#include "SubRate/Mixer/StringVectorParameterTextConverter.h"

#include <algorithm>

namespace Quorvane {

std::string StringVectorParameterTextConverter::ConvertValueToText(int value) const
{
    // The sign is tested first, since the cast would turn -1 into a huge index.
    if (value < 0 || static_cast<std::size_t>(value) >= mTexts.size())
        return {};
    return mTexts[static_cast<std::size_t>(value)];
}

int StringVectorParameterTextConverter::ConvertTextToValue(const std::string& text) const
{
    const auto found = std::find(mTexts.begin(), mTexts.end(), text);
    // With the texts A, B, B, the text B gives 1, so position 2 does not survive a round trip.
    return found == mTexts.end() ? 0 : static_cast<int>(found - mTexts.begin());
}

int StringVectorParameterTextConverter::GetMaxTextLength() const
{
    std::size_t longest = 0;
    for (const std::string& text : mTexts)
        longest = std::max(longest, text.size());
    return static_cast<int>(longest);
}

} // namespace Quorvane
