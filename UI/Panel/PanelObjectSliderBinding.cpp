/*
 * Turns knob movements into parameter values and control changes. AnalogChanged decides between
 * jumping and catching up, lets CatchUp work out the position to take, applies the centre detent,
 * writes the value and hands over to Echo. mCatchUp carries the knob position and integer value of
 * one event to the next, which is how a change made elsewhere is noticed. Positions run from 0 to
 * 1 throughout.
 */
#include "UI/Panel/PanelObjectSliderBinding.h"

#include <algorithm>
#include <cmath>

#include "Engine/Preferences/SystemPreferences.h"
#include "MIDI/MidiMessage.h"
#include "Parameter/Descriptors/ParameterDescriptor.h"
#include "Storage/ServerObject.h"
#include "UI/Panel/PanelBase.h"

namespace Quorvane {

namespace {

constexpr float kCatchUpTolerance = 0.001f;
constexpr float kSmallest = 0.00001f;

} // namespace

PanelObjectSliderBinding::PanelObjectSliderBinding(PanelBase* panel, int input, int mode, ServerObject* object,
                                                   int flags, int controlChange, int channel)
    : PanelObjectBindingBase(panel, input, mode, object, false)
    , mFlags(flags)
    , mControlChange(controlChange)
    , mChannel(channel)
{
}

void PanelObjectSliderBinding::Rebuild()
{
    mCatchUp = CatchUpState{};
    // No 7-bit value equals -1, so the next echo is sent whatever its value.
    mLastSent = -1;
}

// Inverse of ApplyCentreDetent at factor 1, so that CatchUp compares knob and parameter on one
// scale: 0.25 becomes 0.245 and 0.75 becomes 0.755, which the detent turns back into 0.25 and
// 0.75.
float PanelObjectSliderBinding::MapIntoDetentSpace(float current)
{
    if (current < 0.5f)
        return std::max(current * 0.98f, 0.0f);
    if (current > 0.5f) {
        const float scaled = (current - 0.5f) * 0.98f;
        return scaled >= 1.0f ? 1.51f : scaled + 0.51f;
    }
    return current;
}

float PanelObjectSliderBinding::ApplyCentreDetent(float knob, float factor)
{
    const float d = factor * 0.01f;
    if (knob <= 0.0f)
        return 0.0f;
    // Each side is stretched to close the gap left by the dead band, so the ends stay reachable:
    // with d = 0.01, 0.245 gives 0.25.
    if (knob < 0.5f - d)
        return knob * 0.5f / (0.5f - d);
    if (knob <= 0.5f + d)
        return 0.5f;
    if (knob < 1.0f)
        return 0.5f + (knob - (0.5f + d)) * 0.5f / (1.0f - (0.5f + d));
    return 1.0f;
}

int PanelObjectSliderBinding::PositionToSevenBits(float position)
{
    if (position < 0.0f)
        return 0;
    if (position > 1.0f)
        return 127;
    if (position <= 0.5f)
        return static_cast<int>(std::lround(position * 128.0f));
    // The upper half has its own slope so that 1.0 gives 127, not 128. Both halves give 64 at the
    // centre; 0.75 gives 95.5, rounded to 96.
    return static_cast<int>(std::lround(127.0f + (position - 1.0f) * 126.0f));
}

// Scales from the previous knob position towards the end being approached. Moving down with last
// 0.8 and current 0.4, the factor is 0.5, so knob 0.6 gives 0.3. Moving up with last 0.2 and
// current 0.6, it is again 0.5, and knob 0.6 gives 0.8. The factor is kept until the direction or
// the parameter changes.
float PanelObjectSliderBinding::CatchUp(int value, float knob, float current)
{
    const float last = mCatchUp.lastKnob;
    // The lower bound avoids a division by zero with the knob at its minimum; upFactor does the
    // same at the maximum.
    const float downFactor = current / std::max(last, kSmallest);
    const float upFactor = (1.0f - current) / (last > 0.99999f ? kSmallest : 1.0f - last);
    const bool changedElsewhere = value != mCatchUp.lastValue;
    switch (mCatchUp.phase) {
    case kIdle:
        // The first event only records where the knob is. Returning `current` makes AnalogChanged
        // leave the parameter alone.
        mCatchUp.phase = kWaiting;
        mCatchUp.lastKnob = knob;
        return current;
    case kWaiting:
        if (knob == last) {
            mCatchUp.lastKnob = knob;
            return current;
        }
        mCatchUp.phase = kScaling;
        if (knob < last) {
            mCatchUp.direction = -1;
            mCatchUp.factor = downFactor;
        } else {
            mCatchUp.direction = 1;
            mCatchUp.factor = upFactor;
        }
        break;
    case kScaling:
        if (knob == last) {
            if (changedElsewhere)
                mCatchUp.factor = mCatchUp.direction == 1 ? upFactor : downFactor;
        } else if (knob < last) {
            if (mCatchUp.direction != -1) {
                mCatchUp.direction = -1;
                mCatchUp.factor = downFactor;
            } else if (changedElsewhere) {
                mCatchUp.factor = downFactor;
            }
        } else {
            if (mCatchUp.direction != 1) {
                mCatchUp.direction = 1;
                mCatchUp.factor = upFactor;
            } else if (changedElsewhere) {
                mCatchUp.factor = upFactor;
            }
        }
        break;
    default:  // caught
        if (knob != last)
            mCatchUp.direction = knob > last ? 1 : -1;
        // While caught, the knob is the position; a change from elsewhere starts scaling again, in
        // the last direction moved.
        if (!changedElsewhere) {
            mCatchUp.lastKnob = knob;
            return knob;
        }
        mCatchUp.phase = kScaling;
        mCatchUp.factor = mCatchUp.direction == 1 ? upFactor : downFactor;
        break;
    }
    float result;
    if (mCatchUp.direction == -1) {
        result = std::min(knob * mCatchUp.factor, 1.0f);
    } else {
        const float scaled = (knob - 1.0f) * mCatchUp.factor;
        result = scaled < -1.0f ? 0.0f : scaled + 1.0f;
    }
    // This event still returns the scaled result; the next one follows the knob directly.
    if (std::fabs(knob - result) <= kCatchUpTolerance)
        mCatchUp.phase = kCaught;
    mCatchUp.lastKnob = knob;
    return result;
}

void PanelObjectSliderBinding::AnalogChanged(PanelObjectInput* input, float knob)
{
    if (!ModeAllowsEvent()) {
        // The knob may move unseen while another mode is active, so catch-up has to start afresh.
        mCatchUp.phase = kIdle;
        RefuseEvent();
        return;
    }
    ServerObject* object = GetServerObject();
    if (object == nullptr)
        return;
    const auto& descriptor = static_cast<const ParameterDescriptor&>(*object->GetParameterDescriptor());
    const SystemPreferences* preferences = mPanel->GetSystemPreferences();
    const bool localControl = preferences == nullptr || preferences->IsLocalControlOn();
    // With local control off, a knob that has a control change only sends it and leaves the
    // parameter untouched, so there is nothing to catch up with.
    const bool echoOnly = mControlChange != -1 && !localControl;
    const bool jump = (mFlags & kAlwaysJump) != 0 || echoOnly || mPanel->GetKnobMode() != 0;

    float factor = 1.0f;
    bool act = true;
    if (jump) {
        mCatchUp.phase = kIdle;
        mCatchUp.factor = 1.0f;
    } else {
        float current = descriptor.ConvertValueToControlPosition(object->GetValue());
        if ((mFlags & kCentreDetent) != 0)
            current = MapIntoDetentSpace(current);
        const float target = CatchUp(IntValueOf(object), knob, current);
        // While scaling, the parameter moves `factor` times as far as the knob, so the detent band
        // shrinks with it: at 0.5 it is 0.005 each side.
        factor = mCatchUp.phase == kScaling ? mCatchUp.factor : 1.0f;
        if (target == current)
            act = false;
        else
            knob = target;
    }
    if (act) {
        if ((mFlags & kCentreDetent) != 0)
            knob = ApplyCentreDetent(knob, factor);
        if (!echoOnly) {
            const ParameterValue value =
                descriptor.ConvertControlPositionToValue((mFlags & kQuantize) != 0, knob, factor);
            mPanel->SetObjectValue(object, value, true, false);
            if (mPanel->ShowsControlValues())
                mPanel->ShowControlValue(input, object->GetValueAsText(object->GetValue()),
                                         GetMode() != 0 ? mPanel->IsShifted() : false);
        }
        if (mControlChange != -1)
            Echo(*object, knob, descriptor, localControl);
    }
    // Read after the write, so that the knob's own change is not taken for one from elsewhere.
    mCatchUp.lastValue = IntValueOf(object);
}

void PanelObjectSliderBinding::Echo(ServerObject& object, float knob, const ParameterDescriptor& descriptor,
                                    bool localControl)
{
    // With local control on, the position is read back from the parameter, so the message reflects
    // the value it actually took.
    const float position = localControl ? descriptor.ConvertValueToControlPosition(object.GetValue()) : knob;
    const int value = PositionToSevenBits(position);
    if (value == mLastSent)
        return;
    // The channel is read now, so a change of "Global Channel" applies to the
    // next message.
    const SystemPreferences* preferences = mPanel->GetSystemPreferences();
    const int channel = mChannel != -1 ? mChannel : (preferences != nullptr ? preferences->GetGlobalMidiChannel() : 0);
    const auto status = static_cast<std::uint8_t>(MidiMessage::kControlChange | std::clamp(channel, 0, 15));
    mPanel->DeliverMessage(MidiMessage(status, static_cast<std::uint8_t>(mControlChange & 0x7F),
                                       static_cast<std::uint8_t>(value & 0x7F)));
    mLastSent = value;
}

} // namespace Quorvane
