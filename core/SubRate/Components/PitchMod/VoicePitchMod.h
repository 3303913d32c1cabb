#pragma once

#include <cstdint>
#include <memory>

#include "Parameter/IntParameter.h"
#include "SubRate/Components/PitchMod/BuiltInTuneLfoModulation.h"
#include "SubRate/Components/PitchMod/PitchModBase.h"
#include "SubRate/Components/PitchMod/PitchOutputRecord.h"
#include "SubRate/Modulation/BuiltInModulation.h"

namespace Quorvane {

class ModulationContext;
class Voice;

// The voice pitch: PitchModBase with key tracking ("Slope", -100 .. 200 %,
// default 100), and, when built with bend, "Pitch Bend Range Up" (default 2)
// and "Pitch Bend Range Down" (default -2) semitones and the built-in
// modulations "Tune LFO Modulation" (LFO sources, following the "Pitch LFO
// Amount" macro) and "Tune EG Modulation" (EG sources), both Off until a
// source is chosen; their selectors show the sources of the context given at
// construction, whose matrix gets an alias row for each. Without bend the two ranges exist as "... (unused)", 0,
// not children, and there are no built-in modulations.
//
// The pitch of a lane adds, in this order: the master tune and the track's
// pitch offset, the unison detune (the voice's curve row read with 8192 as
// 1.0 at the track's curve position, times the track's detune amount), both
// built-in modulations (their second values adding to the jump) and the
// bend, then PitchModBase's octave, transpose and tune. The track values
// come from the vector's VoiceTrackView; without one they add nothing.
//
// Threads: as PitchModBase; StartLane, UpdateLane and ComputeKeyPitch on
// the sub-rate pass.
class VoicePitchMod : public PitchModBase {
public:
    VoicePitchMod(const char* name, std::int32_t upperLimit, bool withBend, ModulationContext* context = nullptr);
    ~VoicePitchMod() override;

    void WriteToMessage(ZarnProtocolMessage::Pitch& message) override;
    // An absent slope reads as 100; other absent fields as their stored 0.
    void ReadFromMessage(const ZarnProtocolMessage::Pitch& message) override;
    PitchLanes ComputePitch(const SoundingVoiceVector& vector, const PitchLanes& in) override;
    // For "Tune": the modulated tune plus both built-in modulations, as a
    // knob position of the tune's descriptor.
    float GetModulatedValue(Object* parameter, SoundingVoiceVector* voices, int lane) override;
    // The context given at construction, else the parent's.
    ModulationContext* GetModulationContext() override;

    // ----- Sub-rate pass, per voice. -----

    // The key pitch of the voice's note: (note - 69) semitones plus the key
    // track part, clamped; the transposes the settings remove taken off the
    // key; the scale offset of the key added; the voice's detune factor x
    // the track and performance detunes added; clamped.
    std::int32_t ComputeKeyPitch(const Voice& voice) const;
    // At note-on: resets the lane's record, takes the key pitch and the
    // lane's pitch, starts the glide and keeps the key track part.
    void StartLane(const Voice& voice, PitchOutputRecord& record);
    // StartLane in two parts, so that the lanes of one vector that start
    // together compute their pitch once: BeginLane for each lane (the
    // record's reset, the key pitch, the glide's start, the key track
    // part), then FinishLanes for the lanes of `laneBits` (their pitch).
    void BeginLane(const Voice& voice, PitchOutputRecord& record);
    void FinishLanes(const SoundingVoiceVector& vector, PitchOutputRecord& record, std::uint32_t laneBits);
    // Each block: the key pitch's move since the note-on (delta and pending
    // jump), then the glide update.
    void UpdateLane(const Voice& voice, PitchOutputRecord& record);
    // UpdateLane for the voices of the vector's lanes in `laneBits` (a lane
    // without a voice is left alone), the slope read once for all four.
    void UpdateLanes(const SoundingVoiceVector& vector, PitchOutputRecord& record, std::uint32_t laneBits);

    // (note - 60) x (slope / 100 - 1) for the lane's modulated slope, 16.16.
    std::int32_t ComputeKeyTrackPart(const SoundingVoiceVector* vector, int lane, int note) const;
    // The unison detune of one lane in 16.16 (0 without a curve or a view).
    static std::int32_t ComputeUnisonDetune(const SoundingVoiceVector& vector, int lane);

    bool HasBend() const { return mWithBend; }
    IntParameter& GetSlope() { return mSlope; }
    IntParameter& GetBendRangeUp() { return mBendRangeUp; }
    IntParameter& GetBendRangeDown() { return mBendRangeDown; }
    // Null without bend.
    BuiltInTuneLfoModulation* GetTuneLfoModulation() { return mTuneLfoModulation.get(); }
    BuiltInModulation* GetTuneEgModulation() { return mTuneEgModulation.get(); }

protected:
    // The terms of a vector's pitch when only the lanes' own values, the
    // transpose and the tune move it: no track view, neither built-in tune
    // modulation with a source, and neither "Slope" nor "Tune" modulated.
    struct PlainTerms {
        float slope = 0.0f;
        std::int64_t transpose = 0;
        // The tune in 16.16, converted as ComputePitch converts it.
        std::int64_t tune = 0;
        std::int32_t upperLimit = 0;
    };
    // False, leaving `terms`, when the vector's pitch has any other term.
    bool GetPlainTerms(const SoundingVoiceVector& vector, PlainTerms& terms);
    // KeyTrackPart, for the derived class's own block step.
    static std::int32_t GetKeyTrackPart(float slope, int note) { return KeyTrackPart(slope, note); }

    // Hooks of the portamento; nothing here. UpdateGlide runs for a lane
    // whose key pitch moved this block (a pending jump other than 0) only.
    virtual void StartGlide(const Voice& voice, PitchOutputRecord& record, int lane);
    virtual void UpdateGlide(const Voice& voice, PitchOutputRecord& record, int lane);

private:
    // ComputeKeyPitch with the key track part of the voice's lane and note
    // already known.
    std::int32_t ComputeKeyPitch(const Voice& voice, std::int32_t keyTrackPart) const;
    // ComputeKeyPitch for a note and key track part of the voice in `lane` of
    // `vector` (may be null) whose track view is `track` (may be null),
    // within the upper limit `upperLimit`.
    static std::int32_t KeyPitchOf(int note, std::int32_t keyTrackPart, const SoundingVoiceVector* vector, int lane,
                                   const VoiceTrackView* track, std::int32_t upperLimit);
    // The key track part for a lane's slope (stored units) and note.
    static std::int32_t KeyTrackPart(float slope, int note)
    {
        // The conversion truncates towards zero itself; the slope's bounds
        // keep the part far inside 32 bits.
        const double wide = slope;
        return static_cast<std::int32_t>((note - 60) * (wide * 0.01 - 1.0) * PitchRange::kSemitone);
    }
    // Whether either built-in tune modulation has a source (without one it
    // reads zeros).
    bool HasTuneModulationSource() const;
    // The slope of each lane in stored units: modulated when it has
    // modulations.
    void GetLaneSlopes(const SoundingVoiceVector* vector, float slopes[4]) const;

    ModulationContext* const mContext;
    const bool mWithBend;
    IntParameter mSlope;
    IntParameter mBendRangeUp;
    IntParameter mBendRangeDown;
    std::unique_ptr<BuiltInTuneLfoModulation> mTuneLfoModulation;
    std::unique_ptr<BuiltInModulation> mTuneEgModulation;
};

} // namespace Quorvane
