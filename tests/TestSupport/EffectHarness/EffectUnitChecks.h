#pragma once

// Checks that every effect unit's tests share, each run through rigs whose
// insert holds the unit under test at registry index 1 and another effect
// at index 2: the wet/dry law on a rendered signal, switching without a
// click, no replay of another effect's delay memory, loud noise at extreme
// settings, rendering without allocation, the dry share before the first
// tap over delay memory full of NaN; and the pieces they are made of (a
// written effect message as protoc decodes it, a fixed modulation, the
// audio threads' floating-point mode, an impulse response once settled).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Parameter/ParameterModulation.h"
#include "SubRate/Fx/EffectWetDryLaw.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"

namespace Quorvane {
class Object;
}

namespace Quorvane::Testing {

// Makes a fresh rig for one check.
using RigFactory = std::function<std::unique_ptr<EffectRig>()>;
// A wet/dry law: the gains at a mix of 0..1.
using GainLaw = WetDryGains (*)(float);

// What protoc prints for `bytes` as message `type` of `protoFile`, a path
// below Modules/ ("Effects/EPChorus/EPChorusEffect.proto") or below core/
// (the units' schemas import the framework's below core/); "(the tool
// failed)" follows when protoc fails.
std::string DecodeEffectMessage(const std::string& bytes, const std::string& type, const std::string& protoFile);

// A modulation of a fixed amount (in the parameter's normalised units)
// whose source is always available; its parameter owns it once added.
class FixedModulation : public ParameterModulation {
public:
    explicit FixedModulation(float value) : ParameterModulation(""), value(value) {}
    void WriteToMessage(ZarnProtocolMessage::Modulation&) override {}
    void ReadFromMessage(const ZarnProtocolMessage::Modulation&) override {}
    Float4 GetModulationValue(ParameterBase&, const ModulationSourceData*) override { return Float4(value); }
    bool IsSourceAvailable(const ModulationSourceData*) override { return true; }

    float value;
};

// Whether the parameter's descriptor carries a modulation intensity.
bool IsModulatable(Object& parameter);

// The floating-point mode of the audio threads (flush-to-zero, default
// NaN) for a scope, as the mixer thread runs the effects; the calling
// thread's own mode is put back afterwards.
class AudioThreadFloatingPointMode {
public:
    AudioThreadFloatingPointMode();
    ~AudioThreadFloatingPointMode();
    AudioThreadFloatingPointMode(const AudioThreadFloatingPointMode&) = delete;
    AudioThreadFloatingPointMode& operator=(const AudioThreadFloatingPointMode&) = delete;

private:
    unsigned long long mSaved = 0;
};

// ----- The wet/dry law. -----

struct WetDryLawCheck {
    // "Wet/Dry" of the fully wet render and of the mix checked, with the
    // gains the law gives there.
    int fullyWet = 100;
    int middle = 50;
    float wetAtMiddle = 0.5f;
    float dryAtMiddle = 0.5f;
    float tolerance = 1e-5f;
    // The noise rendered (frames), and the blocks the dry rig settles for.
    std::size_t frames = 48000 / 4;
    int settleBlocks = 40;
};

// Wet/Dry 0 gives the input exactly once the gains have settled; at the
// middle the output is dry × input + wet × (the fully wet output), after the
// slot's fade-in and the gain smoothing. The unit's wet path must not depend
// on its dry gain or its own output.
void ExpectWetDryLaw(const RigFactory& makeRig, const WetDryLawCheck& check);
// The same on `input`, the mix of 50 % with `law`'s gains; first the block's
// gains follow `law` at 0, 25, 50, 75 and 100 %.
void ExpectWetDryLaw(const RigFactory& makeRig, GainLaw law, const StereoSignal& input, float tolerance = 1e-5f);

// ----- Switching. -----

// The blocks at which a running sine sees the effect disabled and enabled,
// switched to the other effect (index 2) and back, and the insert set Off
// and on again; the first `skipBlocks` blocks (the start) are not measured.
struct SwitchingSchedule {
    int disable, enable, toOther, back, off, on, skipBlocks;
};
// The switches soon after the start.
constexpr SwitchingSchedule kSwitchingSoon{100, 300, 800, 1400, 2000, 2400, 100};
// The switches once an envelope follower has settled on the sine.
constexpr SwitchingSchedule kSwitchingAfterSettling{1000, 1200, 1500, 2000, 2400, 2700, 900};

struct SwitchingCheck {
    double hz = 220.0;
    // The largest step allowed, over the signal's own steps through either
    // effect without switching.
    float margin = 1.25f;
    SwitchingSchedule schedule = kSwitchingSoon;
};

// Four seconds of the sine through the real slot, switched as the schedule
// says: no step larger than margin × the signal's own steps.
void ExpectSwitchingWithoutClicks(const RigFactory& makeRig, const SwitchingCheck& check = {});

// Switched in the same slot to the other delay-line effect while the input
// is silent, the new effect never plays what the first one left in the
// delay memory: once it runs its output is silent, and so after switching
// back.
void ExpectNoReplayAfterSwitch(const RigFactory& makeRig);

// ----- Noise, allocation, old memory. -----

// Where the audio threads' floating-point mode holds in the noise check.
enum class FlushToZero {
    ForTheTail,   // the noise without help; the tail of silence as the mixer thread runs it
    Throughout,   // the noise and the tail as the mixer thread runs them
};

// Ten seconds of full-scale noise at the settings `configure` makes (the
// delay memory first filled with NaN): finite output without subnormal
// numbers; then a tail of silence in the mixer thread's floating-point
// mode, finite and without subnormal numbers.
void ExpectNoiseStaysFinite(const RigFactory& makeRig, const std::function<void(EffectRig&)>& configure,
                            FlushToZero flushToZero = FlushToZero::ForTheTail);

// Rendering blocks allocates nothing.
void ExpectRenderingAllocatesNothing(EffectRig& rig);

// With the slot's delay memory full of NaN before the effect starts, the
// output is exactly the dry share (`dryGain`) of the input until the input
// reaches the earliest tap (`firstTap` frames after the signal starts), and
// it stays finite for the whole render.
void ExpectOldMemoryNeverHeard(const RigFactory& makeRig, float dryGain, std::size_t firstTap);

// ----- Impulses. -----

// Settles the rig on silence (so the wet/dry gains have reached the
// block's), then renders `frames` frames with an impulse of `level` at
// `position` in the chosen channels.
StereoSignal RenderImpulse(EffectRig& rig, std::size_t frames, std::size_t position, float level = 1.0f,
                           Channels channels = Channels::Both);

// The impulse response of one channel once the rig has settled on silence
// (800 more blocks): `frames` frames after a unit impulse in both inputs.
std::vector<float> MeasureImpulseResponse(EffectRig& rig, int channel, std::size_t frames = 8192);

} // namespace Quorvane::Testing
