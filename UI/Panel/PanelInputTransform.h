#pragma once

namespace Quorvane {

class PanelObjectInput;

// A per-input value transform (calibration of wheels, pedals and the
// joystick): raw reading to value, and back. It keeps the value it returned
// last, so the panel can tell whether a reading changed the value.
class PanelInputTransform {
public:
    virtual ~PanelInputTransform() = default;
    virtual float Transform(PanelObjectInput* input, float raw) = 0;
    virtual float InverseTransform(PanelObjectInput* input, float value) = 0;

    float GetLastValue() const { return mLastValue; }
    void SetLastValue(float value) { mLastValue = value; }

private:
    float mLastValue = -1.0f;
};

} // namespace Quorvane
