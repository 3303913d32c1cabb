#pragma once

#include <cstdint>

#include "Engine/Context/Float4.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/PanOutput/PanOutput.pb.h"
#include "SubRate/Components/PanOutput/PanOutputAudioRateParams.h"
#include "SubRate/Components/PanOutput/PanOutputDspState.h"
#include "SubRate/Components/PanOutput/PanOutputSubRateParams.h"

namespace Quorvane {

class SoundingVoiceVector;
class Voice;
class VoiceOutputBuses;
struct VoiceTrackView;

// The last stage of a voice: "Level" (tenths of a dB, -850 = silence, up to
// 0 dB), "Random Pan" (only with the flag; otherwise it exists as "Pan random
// (unused)", off, not a child), "Pan" (-100 .. 100), "Mute" and "Solo". At
// note-on and once per block it computes per lane four gains (left and right
// input to left and right output) with a constant-power pan law, and on the
// audio side mixes the four lanes of a vector into one stereo block of the
// engine's voice output bus. Stored as message PanOutput.
//
// Gains of a lane, p its position and g its gated gain: a mono lane sends
// cos(p) g left and sin(p) g right; a stereo lane keeps its near channel at
// g and carries the far channel across by the law of its half. Muted: with
// any solo active on the track an output whose "Solo" is off, else a lane
// whose modulated "Mute" is on. g = the level's linear gain (0 at -85.0 dB
// and below) x the voice's track gain (x the vector envelope's volume its
// track selects, when one applies). p = clamp(unison side x the track's
// pan spread + (random pan on ? the voice's random position : modulated
// "Pan"), -1, 1).
//
// Threads: parameters and storage on the control side under the object-tree
// lock; StartLane and ProcessSubRate on the sub-rate pass; MixMono and
// MixStereo on the synthesis thread that owns the bus row. Those allocate
// nothing, take no lock and make no system call.
class PanOutput : public TypedStorableObjectBase<ZarnProtocolMessage::PanOutput, ServerObject> {
public:
    PanOutput(const char* name, bool withRandomPan);
    ~PanOutput() override;

    // ----- Sub-rate pass. -----

    // At note-on for the voice's lane: clears the lane's sub-rate values,
    // takes the voice record's unison side and random pan position, writes
    // the lane's four gains (the stereo law when `stereo`) and keeps its
    // gated gain.
    void StartLane(const Voice& voice, PanOutputSubRateParams& subRate, PanOutputAudioRateParams& audioRate,
                   bool stereo, bool soloActive);
    // The same for `count` voices of `vector` at once, each lane stereo by
    // its bit in `stereoLanes`: the gains are computed once for all their
    // lanes. Voices of another vector are left out.
    void StartLanes(const SoundingVoiceVector& vector, const Voice* const* voices, int count,
                    PanOutputSubRateParams& subRate, PanOutputAudioRateParams& audioRate, std::uint32_t stereoLanes,
                    bool soloActive);
    // Every lane, each by its bit in `stereoLanes` (bit i: lane i plays a
    // stereo sample). Returns the previous gated gains and keeps the new
    // ones.
    Float4 ProcessSubRate(const SoundingVoiceVector& vector, PanOutputSubRateParams& subRate,
                          PanOutputAudioRateParams& audioRate, bool soloActive, std::uint32_t stereoLanes);

    // The gated gains and positions per lane (see the class comment).
    struct LaneGains {
        Float4 gatedGain;
        Float4 position;
    };
    LaneGains ComputeGains(const SoundingVoiceVector& vector, const PanOutputSubRateParams& subRate,
                           bool soloActive);
    // The four targets of gated gain g at position p, mono or stereo per
    // lane (`stereoMask` all ones where stereo), into `audioRate` for the
    // lanes of `laneMask`.
    static void WriteTargets(Float4 gatedGain, Float4 position, Float4 stereoMask, Float4 laneMask,
                             PanOutputAudioRateParams& audioRate);

    // ----- Synthesis thread. -----

    // 64 frames of four lanes (one Float4 per frame) mixed down to one
    // stereo block: each frame every gain steps, then left = sum of x x
    // left->left, right = sum of x x left->right over the lanes of
    // `laneMask`. The gain of frame i is taken in closed form, start +
    // (i + 1) step (equal to stepping within float rounding), and the gains
    // end the block 64 steps on. The block goes into slot (threadIndex,
    // busIndex) of `buses`: copied when the slot has not been written this
    // block (the flag is then set), added otherwise.
    static void MixMono(VoiceOutputBuses& buses, int busIndex, int threadIndex, const Float4* frames,
                        PanOutputDspState& state, Float4 laneMask);
    // Two channels: left = sum (xL l->l + xR r->l), right = sum (xL l->r + xR
    // r->r).
    static void MixStereo(VoiceOutputBuses& buses, int busIndex, int threadIndex, const Float4* left,
                          const Float4* right, PanOutputDspState& state, Float4 laneMask);

    // The bus slot the track assigns (0 without a view).
    static std::uint8_t GetOutputBus(const VoiceTrackView* track);

    // ----- Control side. -----

    // "Random Pan" on disables "Pan", off enables it.
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;
    // Deletes every modulation of the five parameters (without undo).
    void RemoveModulations();

    void WriteToMessage(ZarnProtocolMessage::PanOutput& message);
    // An absent field reads as its stored 0 (0.0 dB, centre, off).
    void ReadFromMessage(const ZarnProtocolMessage::PanOutput& message);
    void Store(ZarnProtocolMessage::PanOutput& message) const override;
    void Recall(const ZarnProtocolMessage::PanOutput& message) override;

    IntParameter& GetLevel() { return mLevel; }
    BoolParameter& GetRandomPan() { return mRandomPan; }
    bool HasRandomPan() const { return mWithRandomPan; }
    IntParameter& GetPan() { return mPan; }
    BoolParameter& GetMute() { return mMute; }
    BoolParameter& GetSolo() { return mSolo; }

    // The level's linear gain: 0 at -850 tenths and below, else
    // e^(dB x ln 10 / 20).
    static float LinearGainOfTenths(int tenthsDb);

private:
    const bool mWithRandomPan;
    IntParameter mLevel;
    BoolParameter mRandomPan;
    IntParameter mPan;
    BoolParameter mMute;
    BoolParameter mSolo;
};

} // namespace Quorvane
