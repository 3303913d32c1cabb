/*
 * Keeps an integer inside the field itself and turns encoder movement into clamped changes of it.
 * ChangeValue scales the steps and hands the sum to SetValue, the one place that clamps, stores,
 * redraws and calls ValueChanged. The limits are read through virtual getters at each change, so a
 * subclass can derive them from its own data.
 */
#include "UI/Panel/LocalNumberNameValueField.h"

#include <algorithm>
#include <cctype>

#include "UI/Panel/PanelBase.h"

namespace Quorvane {

LocalNumberNameValueField::LocalNumberNameValueField(PanelScreenPageFieldEdit* page, int font, const char* name,
                                                     const PanelRect& nameRect, const PanelRect& valueRect, int minimum,
                                                     int maximum, int value, const char* unitText, int coarseStep)
    : PanelScreenNameValueField(page, font, name, nameRect, valueRect, unitText, 0, 0)
    , mValue(value)
    , mMinimum(minimum)
    , mMaximum(maximum)
    , mCoarseStep(coarseStep)
{
}

LocalNumberNameValueField::LocalNumberNameValueField(PanelScreenPageFieldEdit* page, int font, const char* name,
                                                     const PanelRect& nameRect, const PanelRect& valueRect,
                                                     const char* unitText)
    : LocalNumberNameValueField(page, font, name, nameRect, valueRect, 0, 0, 0, unitText, 1)
{
}

void LocalNumberNameValueField::SetValue(int value, bool force)
{
    // The upper limit is raised to the minimum first, because std::clamp is undefined when the
    // limits are reversed. A range of 0 .. -1, as an empty string list gives, yields 0.
    value = std::clamp(value, GetMinimum(), std::max(GetMinimum(), GetMaximum()));
    // Compared after clamping, so turning further at either end neither redraws nor notifies.
    if (!force && value == mValue)
        return;
    mValue = value;
    if (mVisible)
        DrawValue();
    ValueChanged();
}

void LocalNumberNameValueField::ChangeValue(const EncoderDelta& delta)
{
    PanelBase* panel = GetPanel();
    const int steps = delta.steps * (panel != nullptr && panel->IsEnterHeld() ? mCoarseStep : 1);
    SetValue(mValue + steps, false);
}

std::string LocalNumberNameValueField::GetValueText(const ParameterValue& value)
{
    std::string text = std::to_string(value.GetAsInt());
    if (mUnitText != nullptr)
        text += mUnitText;
    if (mUpperCase) {
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string LocalNumberNameValueField::GetCurrentValueText()
{
    return GetValueText(ParameterValue(mValue));
}

} // namespace Quorvane
