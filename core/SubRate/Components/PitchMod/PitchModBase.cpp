/*
 * Shifts four lanes of pitch by octave, transpose and tune, then clamps them. ComputePitch
 * combines one transpose common to the lanes with a tune that GetLaneTuneCents supplies per lane.
 * Store and Recall go through the virtual WriteToMessage and ReadFromMessage, which is where a
 * derived class adds its own fields.
 */
#include "SubRate/Components/PitchMod/PitchModBase.h"

#include <cmath>

#include "Engine/Voice/SoundingVoiceVector.h"
#include "Parameter/Catalogue/OscillatorPitchDescriptors.h"

namespace Quorvane {

namespace {

// Only the pointer type changes: writing through the result to a descriptor defined const would be
// undefined behaviour.
template <class Descriptor>
Descriptor* Writable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value) { return ParameterValue(std::int32_t{value}); }

} // namespace

PitchModBase::PitchModBase(const char* name, std::int32_t upperLimit)
    : TypedStorableObjectBase(name), mUpperLimit(upperLimit)
{
    const OscillatorPitchDescriptors& pitch = GetOscillatorPitchDescriptors();
    AddParameter(&mOctave, "Octave", Writable(pitch.pitchOctave), Int(0));
    AddParameter(&mTranspose, "Transpose", Writable(pitch.pitchTranspose), Int(0));
    AddParameter(&mTune, "Tune", Writable(pitch.pitchModTune), Int(0));
}

PitchModBase::~PitchModBase() = default;

std::int32_t PitchModBase::GetTransposePitch() const
{
    // Octave -1 with transpose 7 gives -5 semitones, or -327680.
    return (mOctave.GetIntValue() * 12 + mTranspose.GetIntValue()) * PitchRange::kSemitone;
}

void PitchModBase::GetLaneTuneCents(const SoundingVoiceVector* vector, float cents[4]) const
{
    const ChildList* children = mTune.GetChildList();
    // Without modulations the lanes share the plain parameter value, which also makes a null
    // vector acceptable.
    if (vector == nullptr || children == nullptr || children->empty()) {
        for (int lane = 0; lane < 4; ++lane)
            cents[lane] = static_cast<float>(mTune.GetIntValue());
        return;
    }
    // Multiplying by the modulation magnitude brings the modulated value to cents.
    const Float4 modulated =
        mTune.GetClampedModulatedValue(vector) * Float4(static_cast<float>(mTune.GetModulationMagnitude()));
    modulated.Store(cents);
}

PitchLanes PitchModBase::ComputePitch(const SoundingVoiceVector& vector, const PitchLanes& in)
{
    float cents[4];
    GetLaneTuneCents(&vector, cents);
    const std::int64_t transpose = GetTransposePitch();
    // The conversion truncates towards zero itself; lanes of the same tune
    // share one conversion.
    const auto tuneOf = [](float laneCents) {
        // 50 cents become 32768, half a semitone; 1 cent is 655.36 and becomes 655, and -1 cent
        // becomes -655.
        return static_cast<std::int64_t>(laneCents * 0.01 * PitchRange::kSemitone);
    };
    std::int64_t tune = tuneOf(cents[0]);
    // Read once, so the four lanes share one limit even if SetUpperLimit runs meanwhile.
    const std::int32_t upperLimit = GetUpperLimit();
    PitchLanes out;
    for (int lane = 0; lane < 4; ++lane) {
        // Each lane is compared only with the one before it: tunes of 5, 5, 9, 9 need two
        // conversions, while 5, 9, 5, 9 need four.
        if (lane > 0 && cents[lane] != cents[lane - 1])
            tune = tuneOf(cents[lane]);
        // The sum is made in 64 bits, so an input near the 32-bit limits is clamped instead of
        // wrapping round.
        out.pitch[lane] = PitchRange::Clamp(static_cast<std::int64_t>(in.pitch[lane]) + transpose + tune, upperLimit);
        out.jump[lane] = in.jump[lane];
    }
    return out;
}

void PitchModBase::WriteToMessage(ZarnProtocolMessage::Pitch& message)
{
    mOctave.StoreValue(*message.mutable_transpose_octaves());
    mTranspose.StoreValue(*message.mutable_transpose_semitones());
    mTune.StoreValue(*message.mutable_tune_cents());
}

void PitchModBase::ReadFromMessage(const ZarnProtocolMessage::Pitch& message)
{
    mOctave.RecallValue(message.transpose_octaves());
    mTranspose.RecallValue(message.transpose_semitones());
    mTune.RecallValue(message.tune_cents());
}

void PitchModBase::Store(ZarnProtocolMessage::Pitch& message) const
{
    // WriteToMessage is not const, so an override that changed the object would do so behind a
    // const call.
    const_cast<PitchModBase*>(this)->WriteToMessage(message);
}

void PitchModBase::Recall(const ZarnProtocolMessage::Pitch& message)
{
    ReadFromMessage(message);
}

} // namespace Quorvane
