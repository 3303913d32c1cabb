/*
 * Turns step indices into page-and-number text and keeps a locally held step within its range. For
 * SelectStepNameValueField that range follows the bound object's children, so binding and
 * child-list changes go through SetValue, which clamps, notifies and redraws.
 */
#include "UI/Panel/StepNameValueField.h"

#include <algorithm>
#include <cstdio>

#include "Storage/ServerObject.h"

namespace Quorvane::CommonPanel {

std::string StepText(int index)
{
    index = std::max(index, 0);
    char text[16];
    // Index 17 gives "B2"; negative indices give "A1".
    std::snprintf(text, sizeof text, "%c%d", static_cast<char>('A' + index / 16), index % 16 + 1);
    return text;
}

int StepNameValueField::GetStepIndex()
{
    ServerObject* object = GetServerObject();
    if (object == nullptr)
        return 0;
    const ParameterValue value = object->GetValue();
    return value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
}

void LocalStepNameValueField::SetValue(int value, bool forced)
{
    // The maximum is applied last and never below 0, so an unbound or childless object, with
    // maximum -1, yields 0.
    value = std::min(std::max(value, std::max(GetMinimum(), 0)), std::max(GetMaximum(), 0));
    if (value == mValue && !forced)
        return;
    mValue = value;
    ValueChanged();
    if (mVisible && IsPageVisible())
        DrawValue();
}

int SelectStepNameValueField::GetMaximum()
{
    ServerObject* object = GetServerObject();
    return object != nullptr ? object->GetNumChildren() - 1 : -1;
}

void SelectStepNameValueField::SetServerObject(ServerObject* object, bool objectGone)
{
    LocalStepNameValueField::SetServerObject(object, objectGone);
    if (object != nullptr)
        SetValue(mValue, false);
}

void SelectStepNameValueField::ChildAdded(Object* parent, int index, int count)
{
    // True when the added children are all there are: the first step is selected, and forcing
    // reports it even if the value was already 0.
    if (parent != nullptr && count == parent->GetNumChildren())
        SetValue(0, true);
}

void SelectStepNameValueField::ChildRemoved(Object* parent, int index, int count)
{
    SetValue(mValue, false);
}

} // namespace Quorvane::CommonPanel
