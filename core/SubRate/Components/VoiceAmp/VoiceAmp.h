#pragma once

#include <cstdint>

#include "Engine/Context/Float4.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/VoiceAmp/VoiceAmp.pb.h"
#include "SubRate/Components/VoiceAmp/VoiceAmpAudioRateParams.h"
#include "SubRate/Components/VoiceAmp/VoiceAmpDspState.h"
#include "SubRate/Components/VoiceAmp/VoiceAmpSubRateParams.h"
#include "SubRate/Modulation/BuiltInModulation.h"

namespace Quorvane {

class ModulationContext;
class SoundingVoiceVector;
class Voice;

// The amplifier of a program patch: "Level" (0 .. 100 %, its modulations
// multiplying it), an optional "Velocity Intensity" (-100 .. 100 %), and the
// built-in modulations "Level Key Track Modulation" and "Level LFO
// Modulation" (both Off until a source is chosen). At note-on and once per
// block it combines them with the amp envelope, the velocity curve, the
// voice's gain and a fade factor into per-lane targets; the audio side
// multiplies the signal by two ramped gains (A, the level; B, the second
// gain) and reports each lane's peak. Stored as message VoiceAmp.
//
// Threads: parameters and storage on the control side under the object-tree
// lock; StartLane and ProcessSubRate on the sub-rate pass, ProcessMono and
// ProcessStereo on the vector's synthesis thread. Those four allocate
// nothing, take no lock and make no system call.
class VoiceAmp : public TypedStorableObjectBase<ZarnProtocolMessage::VoiceAmp, ServerObject> {
public:
    // "Level": each modulation multiplies the level in turn,
    // L = clamp((1 + value) x L, 0, 2).
    class VoiceAmpLevelParameter : public IntParameter {
    public:
        // Per lane the level as a fraction (value / 100) with every
        // modulation applied. Audio side.
        Float4 GetMultipliedLevel(const ModulationSourceData* voices) const;
    };

    // The built-ins' source selectors show the KeyTrack and LFO sources of
    // `context`, whose matrix gets an alias row for each; without a context
    // the selectors resolve only the channel and process-wide sources. The
    // level default is rounded to an integer percent.
    VoiceAmp(const char* name, bool withVelocityIntensity, float defaultLevelPercent,
             ModulationContext* context = nullptr);
    ~VoiceAmp() override;

    // ----- Sub-rate pass. -----

    // At note-on for the voice's lane: resets the lane's fade and second
    // gain (the second gain is left to the wave sequencer when the voice has
    // a wave-sequence state), takes the voice gain and the velocity
    // intensity, clears the lane's audio-rate values and sets its start
    // level (clamped to 0 .. 1). A voice without a vector does nothing.
    void StartLane(const Voice& voice, VoiceAmpSubRateParams& subRate, VoiceAmpAudioRateParams& audioRate);
    // The same for `count` voices of `vector` at once: the modulated values
    // and the level are computed once for all their lanes. Voices of
    // another vector are left out.
    void StartLanes(const SoundingVoiceVector& vector, const Voice* const* voices, int count,
                    VoiceAmpSubRateParams& subRate, VoiceAmpAudioRateParams& audioRate);
    // Once per block for the vector: the fade steps (stamping
    // `currentBlock` + the offset once when it reaches 0), the level target
    // and change mask, the second gain's target and snap mask.
    void ProcessSubRate(const SoundingVoiceVector& vector, VoiceAmpSubRateParams& subRate,
                        VoiceAmpAudioRateParams& audioRate, std::uint32_t currentBlock);

    // The level and its change per lane (before the 0 .. 1 clamp of the
    // targets): level in 0 .. 2, change in -2 .. 2. `applyFade` multiplies
    // by the fade factor (always per block; at note-on only when asked).
    struct Level {
        Float4 level;
        Float4 change;
    };
    Level ComputeLevel(const SoundingVoiceVector& vector, const VoiceAmpSubRateParams& subRate, bool applyFade,
                       Float4 extraOffset = Float4(0.0f));

    // ----- Synthesis thread. -----

    // In place on 64 frames of four lanes (one Float4 per frame): per frame
    // A = max(A + stepA, 0), B = max(B + stepB, 0), sample x A x B, the
    // gains of frame i taken in closed form (A0 + (i + 1) stepA, clamped),
    // so equal to stepping within float rounding. Returns each lane's peak
    // |output|.
    static Float4 ProcessMono(VoiceAmpDspState& state, Float4* frames);
    // The same on two channels; the peak is over both.
    static Float4 ProcessStereo(VoiceAmpDspState& state, Float4* left, Float4* right);

    // ----- Control side. -----

    // The gain the voice record carries for the voice (its zone gain; 1
    // without a record).
    virtual float GetVoiceGain(const Voice& voice);
    // For "Level": the multiplied level x (1 + key track) x (1 + LFO), each
    // step clamped to 0 .. 2, as a knob position of the level's descriptor.
    float GetModulatedValue(Object* parameter, SoundingVoiceVector* voices, int lane) override;
    // The context given at construction, else the parent's.
    ModulationContext* GetModulationContext() override;

    void WriteToMessage(ZarnProtocolMessage::VoiceAmp& message);
    // An absent field reads as its stored 0 (level 0 %, no modulation).
    void ReadFromMessage(const ZarnProtocolMessage::VoiceAmp& message);
    void Store(ZarnProtocolMessage::VoiceAmp& message) const override;
    void Recall(const ZarnProtocolMessage::VoiceAmp& message) override;

    VoiceAmpLevelParameter& GetLevel() { return mLevel; }
    bool HasVelocityIntensity() const { return mWithVelocityIntensity; }
    IntParameter& GetVelocityIntensity() { return mVelocityIntensity; }
    BuiltInModulation& GetKeyTrackModulation() { return mKeyTrackModulation; }
    BuiltInModulation& GetLfoModulation() { return mLfoModulation; }

private:
    ModulationContext* const mContext;
    const bool mWithVelocityIntensity;
    VoiceAmpLevelParameter mLevel;
    IntParameter mVelocityIntensity;
    BuiltInModulation mKeyTrackModulation;
    BuiltInModulation mLfoModulation;
};

} // namespace Quorvane
