#pragma once

#include "SubRate/VoiceModels/PatchStepState.h"

namespace Quorvane {
class Object;
}

namespace Quorvane::Tessal8Panel {

// What the product front panel and its sections ask of the product's own
// pages; each page implements its interface beside its page class.

// The Perform page's product part (page 10).
class PerformPageProductInterface {
public:
    virtual ~PerformPageProductInterface() = default;
    // The latest lane snapshot (the polled step state, with whether a note
    // plays it), drawn on the main sub-page while it is shown; the panel
    // keeps a copy (Tessal8Panel::FrontPanel::GetLaneSnapshot).
    virtual void ForwardLaneSnapshot(const PatchStepState& snapshot, bool tick) = 0;
    // The main sub-page edits lanes (the lane loop knobs bring it up then).
    virtual bool IsLaneEditActive() const = 0;
};

// The Pitch page (page 15).
class PitchPageInterface {
public:
    virtual ~PitchPageInterface() = default;
    virtual void SetPitchObject(Object* pitch) = 0;
    // The "LFO Intensity" knob's page target while the pitch LFO is
    // selected: the page sets it itself.
    virtual void ShowPitchLfoTarget() = 0;
};

// The wave sequence page (page 18).
class WaveSequencePageInterface {
public:
    virtual ~WaveSequencePageInterface() = default;
    virtual void SetZone(Object* zone, int flag) = 0;
};

// The vector envelope page (page 21).
class VectorEnvelopePageInterface {
public:
    virtual ~VectorEnvelopePageInterface() = default;
    virtual void SetVectorEnvelope(Object* vectorEnvelope) = 0;
    // While the page edits with the joystick, the joystick sends nothing.
    virtual bool IsJoystickEditActive() const = 0;
};

} // namespace Quorvane::Tessal8Panel
