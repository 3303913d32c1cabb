#pragma once

#include <atomic>
#include <cstdint>

#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/PitchMod/Pitch.pb.h"
#include "SubRate/Components/PitchMod/PitchRange.h"

namespace Quorvane {

class SoundingVoiceVector;

// Four lanes of pitch (16.16 semitones from note 69) and of pitch jump.
struct PitchLanes {
    std::int32_t pitch[4] = {};
    std::int32_t jump[4] = {};
};

// The pitch settings shared by the pitch components: "Octave" (-2 .. 2),
// "Transpose" (-12 .. 12 semitones) and "Tune" (-1200 .. 1200 cents,
// modulatable). Stored in message Pitch (fields transpose_octaves,
// transpose_semitones, tune_cents); derived classes add their fields to the
// same message.
//
// Every pitch it hands out is clamped to -128 semitones .. the upper limit
// (+69 semitones unless the owner sets another).
//
// Threads: parameters and storage on the control side under the object-tree
// lock; ComputePitch on the sub-rate pass (no allocation, lock or system
// call).
class PitchModBase : public TypedStorableObjectBase<ZarnProtocolMessage::Pitch, ServerObject> {
public:
    explicit PitchModBase(const char* name, std::int32_t upperLimit = PitchRange::kDefaultMaximum);
    ~PitchModBase() override;

    virtual void WriteToMessage(ZarnProtocolMessage::Pitch& message);
    // Absent fields read as their stored 0.
    virtual void ReadFromMessage(const ZarnProtocolMessage::Pitch& message);
    // pitch = clamp(pitchIn + (octave x 12 + transpose) semitones + tune
    // cents), the tune being each lane's modulated tune when "Tune" has
    // modulations; the jump passes through. Sub-rate pass.
    virtual PitchLanes ComputePitch(const SoundingVoiceVector& vector, const PitchLanes& in);

    void Store(ZarnProtocolMessage::Pitch& message) const override;
    void Recall(const ZarnProtocolMessage::Pitch& message) override;

    // The four lanes' tune in cents (modulated when "Tune" has
    // modulations). Sub-rate pass.
    void GetLaneTuneCents(const SoundingVoiceVector* vector, float cents[4]) const;
    // (octave x 12 + transpose) x 65536.
    std::int32_t GetTransposePitch() const;

    std::int32_t GetUpperLimit() const { return mUpperLimit.load(std::memory_order_relaxed); }
    void SetUpperLimit(std::int32_t limit) { mUpperLimit.store(limit, std::memory_order_relaxed); }
    std::int32_t ClampPitch(std::int64_t pitch) const { return PitchRange::Clamp(pitch, GetUpperLimit()); }

    IntParameter& GetOctave() { return mOctave; }
    IntParameter& GetTranspose() { return mTranspose; }
    IntParameter& GetTune() { return mTune; }

private:
    std::atomic<std::int32_t> mUpperLimit;
    IntParameter mOctave;
    IntParameter mTranspose;
    IntParameter mTune;
};

} // namespace Quorvane
