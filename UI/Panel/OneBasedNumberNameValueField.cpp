/*
 * Builds the decimal text of a bound integer parameter, one above the stored number.
 */
#include "UI/Panel/OneBasedNumberNameValueField.h"

#include <cstdio>

#include "Storage/ServerObject.h"

namespace Quorvane::CommonPanel {

std::string OneBasedNumberNameValueField::GetCurrentValueText()
{
    ServerObject* object = GetServerObject();
    if (object == nullptr)
        return {};
    const ParameterValue value = object->GetValue();
    // Widened before the addition, so 2147483647 gives 2147483648 rather than overflowing; a
    // non-integer gives 1.
    const long long shown = value.GetType() == ParameterValue::INT ? static_cast<long long>(value.GetAsInt()) + 1 : 1;
    char text[16];
    std::snprintf(text, sizeof text, "%lld", shown);
    return text;
}

} // namespace Quorvane::CommonPanel
