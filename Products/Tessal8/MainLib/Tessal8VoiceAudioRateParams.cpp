/*
 * Builds, clones and patches by lane the block that carries one voice vector's targets to its DSP.
 * A clone starts as a freshly constructed block and then takes over the parts one after the other.
 * A lane copy moves one column of the four-lane arrays, so the other three lanes keep their
 * values, and so do the model index and the output bus slot, which hold for the whole vector.
 */
#include "Products/Tessal8/MainLib/Tessal8VoiceAudioRateParams.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace Quorvane {

static_assert(std::is_trivially_destructible_v<Tessal8VoiceAudioRateParams>,
              "the block lives in the vector's storage and is never destroyed");
static_assert(std::is_trivially_copyable_v<PcmOscAudioRateParams>, "the oscillator's block is copied byte for byte");

namespace {

// The DSP uses these words as bitwise lane masks, so a flag such as 1 has to become 0xFFFFFFFF
// before it can select a whole lane.
std::uint32_t MaskWord(std::uint32_t word) { return word != 0 ? 0xFFFFFFFFu : 0u; }

} // namespace

Tessal8VoiceAudioRateParams* Tessal8VoiceAudioRateParams::Create(void* storage)
{
    return ::new (storage) Tessal8VoiceAudioRateParams();
}

Tessal8VoiceAudioRateParams* Tessal8VoiceAudioRateParams::CloneInto(void* storage) const
{
    Tessal8VoiceAudioRateParams* copy = Create(storage);
    copy->SetModelIndex(GetModelIndex());
    std::memcpy(static_cast<void*>(&copy->oscillator), &oscillator, sizeof oscillator);
    copy->filter.CloneFrom(filter);
    copy->amp = amp;
    // This also replaces the kNoOutputBus that the constructor set, so the clone mixes into the
    // same slot.
    copy->pan = pan;
    std::memcpy(copy->startMask, startMask, sizeof startMask);
    return copy;
}

std::uint32_t Tessal8VoiceAudioRateParams::CopyLane(int destinationLane, int sourceLane,
                                                    const VoiceAudioRateParamsBase& base)
{
    const auto& source = static_cast<const Tessal8VoiceAudioRateParams&>(base);
    // Indices wrap into 0 .. 3, so 5 addresses lane 1.
    const int d = destinationLane & 3;
    const int s = sourceLane & 3;
    oscillator.CopyLane(d, s, source.oscillator);
    filter.CopyLane(d, s, source.filter);

    const VoiceAmpAudioRateParams& a = source.amp;
    amp.levelTarget[d] = a.levelTarget[s];
    amp.startLevel[d] = a.startLevel[s];
    amp.levelChangeMask[d] = MaskWord(a.levelChangeMask[s]);
    amp.zeroMask[d] = MaskWord(a.zeroMask[s]);
    amp.secondGainSnapMask[d] = MaskWord(a.secondGainSnapMask[s]);
    amp.secondGainTarget[d] = a.secondGainTarget[s];

    const PanOutputAudioRateParams& p = source.pan;
    pan.leftToLeft[d] = p.leftToLeft[s];
    pan.leftToRight[d] = p.leftToRight[s];
    pan.rightToLeft[d] = p.rightToLeft[s];
    pan.rightToRight[d] = p.rightToRight[s];

    startMask[d] = MaskWord(source.startMask[s]);
    // Read back after the write, so a source word of 1 is returned as all ones.
    return startMask[d];
}

} // namespace Quorvane
