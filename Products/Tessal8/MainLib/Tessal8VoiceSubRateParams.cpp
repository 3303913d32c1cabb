/*
 * Sets up the sub-rate block of one four-lane voice vector and moves a voice's values between
 * lanes. The constructor links the oscillator to the block's own pitch record and the amplifier to
 * the first output of its own envelope. CopyLane carries over the per-lane values but not these
 * links, because each block has to keep pointing into itself.
 */
#include "Products/Tessal8/MainLib/Tessal8VoiceSubRateParams.h"

#include <new>
#include <type_traits>

namespace Quorvane {

static_assert(std::is_trivially_destructible_v<Tessal8VoiceSubRateParams>,
              "the block lives in the vector's storage and is never destroyed");

namespace {

template <class T>
void CopyWord(T (&destination)[4], int d, const T (&source)[4], int s)
{
    destination[d] = source[s];
}

// Turns any nonzero word into all ones, so 1 becomes 0xFFFFFFFF, while 0 stays 0.
std::uint32_t MaskWord(std::uint32_t word) { return word != 0 ? 0xFFFFFFFFu : 0u; }

} // namespace

Tessal8VoiceSubRateParams::Tessal8VoiceSubRateParams()
{
    // Both links hold addresses inside this object, so it must stay where it was built; a bytewise
    // copy would still point into the old block.
    oscillator.pitchSource = &pitch;
    amp.envelope = &ampEnvelope.outputs[0];
    for (std::int32_t& offset : amp.fadeBlockOffset)
        offset = 1;
}

Tessal8VoiceSubRateParams* Tessal8VoiceSubRateParams::Create(void* storage)
{
    return ::new (storage) Tessal8VoiceSubRateParams();
}

void Tessal8VoiceSubRateParams::CopyLane(int destinationLane, int sourceLane, const VoiceSubRateParamsBase& base)
{
    const auto& source = static_cast<const Tessal8VoiceSubRateParams&>(base);
    // Only the low two bits count, so lane 5 means lane 1 and no index leaves the four-element
    // arrays.
    const int d = destinationLane & 3;
    const int s = sourceLane & 3;

    const PitchOutputRecord& p = source.pitch;
    CopyWord(pitch.voicePitch, d, p.voicePitch, s);
    CopyWord(pitch.pitchJump, d, p.pitchJump, s);
    CopyWord(pitch.keyPitch, d, p.keyPitch, s);
    CopyWord(pitch.transposedKeyPitch, d, p.transposedKeyPitch, s);
    CopyWord(pitch.keyPitchDelta, d, p.keyPitchDelta, s);
    CopyWord(pitch.pendingJump, d, p.pendingJump, s);
    CopyWord(pitch.extraOffset, d, p.extraOffset, s);
    CopyWord(pitch.keyTrackPart, d, p.keyTrackPart, s);
    CopyWord(pitch.glidePitch, d, p.glidePitch, s);
    CopyWord(pitch.glideStep, d, p.glideStep, s);
    CopyWord(pitch.glideCount, d, p.glideCount, s);
    CopyWord(pitch.glideDone, d, p.glideDone, s);
    CopyWord(pitch.glideTime, d, p.glideTime, s);
    CopyWord(pitchLaneOffset, d, source.pitchLaneOffset, s);

    // The argument orders differ: the oscillator takes both lanes first, the envelope takes its
    // source block before the source lane.
    oscillator.CopyLane(d, s, source.oscillator);
    ampEnvelope.CopyLane(d, source.ampEnvelope, s);

    const VoiceAmpSubRateParams& a = source.amp;
    CopyWord(amp.fadeBlockOffset, d, a.fadeBlockOffset, s);
    CopyWord(amp.fadeFloor, d, a.fadeFloor, s);
    CopyWord(amp.fadeFactor, d, a.fadeFactor, s);
    CopyWord(amp.fadeStep, d, a.fadeStep, s);
    CopyWord(amp.fadeEndBlock, d, a.fadeEndBlock, s);
    CopyWord(amp.voiceGain, d, a.voiceGain, s);
    CopyWord(amp.velocityIntensity, d, a.velocityIntensity, s);
    amp.secondGainSnapMask[d] = MaskWord(a.secondGainSnapMask[s]);
    CopyWord(amp.secondGainFactor1, d, a.secondGainFactor1, s);
    CopyWord(amp.secondGainFactor2, d, a.secondGainFactor2, s);

    CopyWord(pan.gatedGain, d, source.pan.gatedGain, s);
    CopyWord(pan.unisonSide, d, source.pan.unisonSide, s);
    CopyWord(pan.randomPosition, d, source.pan.randomPosition, s);
}

} // namespace Quorvane
