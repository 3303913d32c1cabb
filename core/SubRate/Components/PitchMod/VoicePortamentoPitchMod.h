#pragma once

#include <cstdint>

#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Components/PitchMod/PortamentoTimeParameterDescriptor.h"
#include "SubRate/Components/PitchMod/VoicePitchMod.h"

namespace Quorvane {

// The voice pitch with portamento (always with bend): "Portamento" (off by
// default, modulatable), "Portamento Fingered", "Portamento Type" (0
// constant rate: the time glides one octave; 1 constant time: every glide
// takes the time) and "Portamento Time" (sub-rate blocks, default 0.5 s; the
// component's own PortamentoTimeParameterDescriptor). Stored in Pitch's
// portamento field. The last pitch played carries across notes; the first
// note after construction never glides.
//
// A glide is allowed when not fingered, or when the track's two note
// counters differ by other than 0 or 1, or when the voice is legato; a time
// of 0 means no glide.
//
// Threads: as VoicePitchMod; ProcessBlock and GetStartPitch on the sub-rate
// pass.
class VoicePortamentoPitchMod : public VoicePitchMod {
public:
    // `blocksPerStep` sets the time's blocks per second.
    VoicePortamentoPitchMod(const char* name, int blocksPerStep = 1,
                            std::int32_t upperLimit = PitchRange::kDefaultMaximum,
                            ModulationContext* context = nullptr);
    ~VoicePortamentoPitchMod() override;

    void WriteToMessage(ZarnProtocolMessage::Pitch& message) override;
    // An absent portamento reads as the stored zero of every field (off,
    // constant rate, time 0).
    void ReadFromMessage(const ZarnProtocolMessage::Pitch& message) override;
    // "Portamento" enables the other three; "Portamento Type" switches the
    // time's unit text.
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    // Once per block for the lanes of `laneMask` (bit i: lane i): advances
    // the glides (re-planning lanes whose time or type changed), writes the
    // voice pitch and jump of every lane, the vector's per-lane key pitch
    // (glide pitch - key track part) and remembers the newest voice's glide
    // pitch as the last pitch.
    void ProcessBlock(SoundingVoiceVector& vector, PitchOutputRecord& record, const Voice* newestVoice,
                      std::uint32_t laneMask);
    // UpdateLanes for the lanes of `laneMask`, then ProcessBlock, in one pass
    // over the lanes when no lane glides and the pitch has only plain terms
    // (GetPlainTerms); the same results either way.
    void UpdateAndProcessBlock(SoundingVoiceVector& vector, PitchOutputRecord& record, const Voice* newestVoice,
                               std::uint32_t laneMask);
    // The pitch a new voice starts from: the last pitch when it would
    // glide, else (note - 69) semitones.
    std::int32_t GetStartPitch(const Voice& voice) const;

    // The lane's glide plan towards `target` from the record's glide pitch
    // with time `time` blocks and the current type.
    void PlanGlide(PitchOutputRecord& record, int lane, std::int32_t target, std::int32_t time) const;

    BoolParameter& GetPortamento() { return mPortamento; }
    BoolParameter& GetFingered() { return mFingered; }
    IntParameter& GetType() { return mType; }
    IntParameter& GetTime() { return mTime; }
    PortamentoTimeParameterDescriptor& GetTimeDescriptor() { return mTimeDescriptor; }
    std::int32_t GetLastPitch() const { return mLastPitch; }
    bool IsFirstUse() const { return mFirstUse; }
    // The pitch the next gliding note starts from, and whether the next note
    // counts as the first (it never glides). Sub-rate pass.
    void ResetLastPitch(std::int32_t pitch, bool firstUse)
    {
        mLastPitch = pitch;
        mFirstUse = firstUse;
    }

protected:
    void StartGlide(const Voice& voice, PitchOutputRecord& record, int lane) override;
    void UpdateGlide(const Voice& voice, PitchOutputRecord& record, int lane) override;

private:
    bool IsPortamentoOn(const SoundingVoiceVector* vector, int lane) const;
    bool IsGlideAllowed(const Voice& voice) const;
    std::int32_t GetLaneTime(const SoundingVoiceVector* vector, int lane) const;

    PortamentoTimeParameterDescriptor mTimeDescriptor;
    BoolParameter mPortamento;
    BoolParameter mFingered;
    IntParameter mType;
    IntParameter mTime;
    // Sub-rate state carried across notes.
    std::int32_t mLastPitch = -9 * PitchRange::kSemitone;
    bool mFirstUse = true;
};

} // namespace Quorvane
