#pragma once

#include <string>

#include "UI/Panel/PanelScreenNameValueField.h"

namespace Quorvane {

// A name-value field with a number of its own, no object needed: clamped to
// its range, redrawn and told (ValueChanged) on every change.
class LocalNumberNameValueField : public PanelScreenNameValueField {
public:
    LocalNumberNameValueField(PanelScreenPageFieldEdit* page, int font, const char* name, const PanelRect& nameRect,
                              const PanelRect& valueRect, int minimum, int maximum, int value = 0,
                              const char* unitText = nullptr, int coarseStep = 1);
    // The form AdjacentNameValueFieldBase builds: range 0 .. 0, value 0;
    // the page sets the range (SetRange) or a subclass answers it.
    LocalNumberNameValueField(PanelScreenPageFieldEdit* page, int font, const char* name, const PanelRect& nameRect,
                              const PanelRect& valueRect, const char* unitText);

    void ChangeValue(const EncoderDelta& delta) override;
    // The number ("%d") and the field's unit, no space.
    std::string GetValueText(const ParameterValue& value) override;
    std::string GetCurrentValueText() override;
    virtual int GetMinimum() { return mMinimum; }
    virtual int GetMaximum() { return mMaximum; }
    virtual void ValueChanged() {}

    void SetValue(int value, bool force);
    int GetValue() const { return mValue; }
    void SetRange(int minimum, int maximum)
    {
        mMinimum = minimum;
        mMaximum = maximum;
    }
    void SetCoarseStep(int step) { mCoarseStep = step; }

private:
    int mValue;
    int mMinimum;
    int mMaximum;
    int mCoarseStep;
};

} // namespace Quorvane
