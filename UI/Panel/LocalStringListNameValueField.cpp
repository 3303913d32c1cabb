/*
 * Shows a stored integer as the text at that position in a list. The limits that SetValue in the
 * number field clamps to follow the list size, so strings must be added before a value is set.
 */
#include "UI/Panel/LocalStringListNameValueField.h"

#include <algorithm>
#include <cctype>

namespace Quorvane::CommonPanel {

std::string LocalStringListNameValueField::GetValueText(const ParameterValue& value)
{
    // Must come before the clamp: with no strings the upper limit would be -1, below the lower
    // one.
    if (mStrings.empty())
        return {};
    int index = value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
    index = std::clamp(index, 0, static_cast<int>(mStrings.size()) - 1);
    std::string text = mStrings[static_cast<std::size_t>(index)];
    if (mUpperCase) {
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

LocalOnOffNameValueField::LocalOnOffNameValueField(PanelScreenPageFieldEdit* page, const char* name, int nameX, int y,
                                                   int valueX, int valueWidth, int value)
    : AdjacentNameValueFieldBase<LocalStringListNameValueField>(page, name, nameX, y, valueX, valueWidth)
{
    // With the list still empty the range would collapse to 0 and an initial 1 would be lost.
    AddString("Off");
    AddString("On");
    SetValue(value, false);
}

} // namespace Quorvane::CommonPanel
