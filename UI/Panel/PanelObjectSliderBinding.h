#pragma once

#include <cstdint>

#include "UI/Panel/PanelObjectBindingBase.h"

namespace Quorvane {

class ParameterDescriptor;

// A knob or slider bound to a parameter through the parameter's control
// taper. A knob whose position does not match the parameter catches the
// parameter up (value scaling) instead of making it jump: moving down, the
// parameter moves in proportion and reaches its minimum with the knob;
// moving up, both reach the maximum together; once the two meet (within
// 0.001) the parameter follows the knob until something else changes it.
// The position can also go out as a control change through the panel's MIDI
// device "Panel".
class PanelObjectSliderBinding : public PanelObjectBindingBase {
public:
    // Flag bits.
    static constexpr int kAlwaysJump = 1;
    static constexpr int kCentreDetent = 2;
    static constexpr int kQuantize = 4;
    // Catch-up phases.
    enum Phase : std::uint8_t { kIdle = 0, kWaiting = 1, kScaling = 2, kCaught = 3 };

    struct CatchUpState {
        std::uint8_t phase = kIdle;
        std::int8_t direction = 1;
        float lastKnob = 0.0f;
        int lastValue = 0;
        float factor = 1.0f;
    };

    // `controlChange` -1: no echo; `channel` -1: the "Global Channel".
    PanelObjectSliderBinding(PanelBase* panel, int input, int mode, ServerObject* object, int flags,
                             int controlChange, int channel);

    void AnalogChanged(PanelObjectInput* input, float value) override;
    virtual void ResetCatchUp() { mCatchUp.phase = kIdle; }
    void Reset(PanelObjectInput* input) override { ResetCatchUp(); }

    // The position the parameter takes for knob `knob` with the parameter
    // at integer `value` and control position `current`.
    float CatchUp(int value, float knob, float current);
    // The knob value with the centre detent: a dead band of +-1 % (times
    // `factor`) around the centre gives exactly the middle.
    static float ApplyCentreDetent(float knob, float factor);
    // The parameter's position mapped into the detent's knob space.
    static float MapIntoDetentSpace(float current);
    // A position 0 .. 1 as a 7-bit MIDI value (0.5 gives 64, 1.0 127).
    static int PositionToSevenBits(float position);

    const CatchUpState& GetCatchUp() const { return mCatchUp; }
    int GetFlags() const { return mFlags; }
    int GetLastSent() const { return mLastSent; }

protected:
    // A knob shows nothing (so it makes no show signal).
    void ShowBoundValue() final {}
    // As new: no catch-up under way, nothing sent.
    void Rebuild() override;

private:
    void Echo(ServerObject& object, float knob, const ParameterDescriptor& descriptor, bool localControl);

    const int mFlags;
    CatchUpState mCatchUp;
    const int mControlChange;
    const int mChannel;
    int mLastSent = -1;
};

} // namespace Quorvane
