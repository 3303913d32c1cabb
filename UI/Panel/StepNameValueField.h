#pragma once

#include <string>

#include "UI/Panel/AdjacentNameValueFieldBase.h"
#include "UI/Panel/PanelScreenNameValueField.h"

namespace Quorvane::CommonPanel {

// "A1" .. "D16": the step index i as the bank letter 'A' + i / 16 and the
// number i % 16 + 1 (a negative index reads as step 0).
std::string StepText(int index);

// A step-index parameter shown as its step ("B16" for 31).
class StepNameValueField : public AdjacentNameValueFieldBase<PanelScreenNameValueField> {
public:
    using AdjacentNameValueFieldBase<PanelScreenNameValueField>::AdjacentNameValueFieldBase;

    // The bound object's integer; 0 unbound or for another kind of value.
    virtual int GetStepIndex();
    std::string GetCurrentValueText() override { return StepText(GetStepIndex()); }
};

// A step field whose step is the field's own number, clamped to its range
// (GetMinimum .. GetMaximum); ValueChanged follows each change.
class LocalStepNameValueField : public StepNameValueField {
public:
    using StepNameValueField::StepNameValueField;

    int GetStepIndex() override { return mValue; }
    virtual void ValueChanged() {}
    virtual int GetMinimum() { return 0; }
    virtual int GetMaximum() { return 63; }
    // Clamped to max(minimum, 0) .. max(maximum, 0); an unchanged value does
    // nothing unless forced. Redrawn when shown.
    virtual void SetValue(int value, bool forced);
    void ChangeValue(const EncoderDelta& delta) override { SetValue(mValue + delta.steps, false); }
    int GetValue() const { return mValue; }

protected:
    int mValue = 0;
};

// The step of a step list, chosen with the encoder: its range follows the
// bound list's children (0 .. count - 1), and a list that gets its first
// children starts at step 0.
class SelectStepNameValueField : public LocalStepNameValueField {
public:
    using LocalStepNameValueField::LocalStepNameValueField;

    // The bound object's child count - 1; -1 unbound.
    int GetMaximum() override;
    void SetServerObject(ServerObject* object, bool objectGone) override;
    void ChildAdded(Object* parent, int index, int count) override;
    void ChildRemoved(Object* parent, int index, int count) override;
};

} // namespace Quorvane::CommonPanel
