#pragma once

#include <cstdint>

namespace Quorvane {

// The base of every effect's audio-rate parameter block: the plain numbers of
// one block that the effect object writes in the sub-rate pass and the effect
// slot copies by value for its DSP. Blocks live in fixed rooms of the slot
// block and the slot fader, are built in place and abandoned, never deleted.
//
// Derived blocks append their own fields; CopyInto of a derived block
// constructs a copy of the whole block (base fields first) in `area`, which
// has room for it, and returns it. No allocation, lock or system call.
class EffectBaseAudioRateParams {
public:
    virtual EffectBaseAudioRateParams* CopyInto(void* area) const = 0;

    std::int32_t wetGainQ31 = 0;
    std::int32_t dryGainQ31 = 0;
    float wetGain = 0.0f;
    float dryGain = 0.0f;

protected:
    EffectBaseAudioRateParams() = default;
    EffectBaseAudioRateParams(const EffectBaseAudioRateParams&) = default;
    EffectBaseAudioRateParams& operator=(const EffectBaseAudioRateParams&) = default;
    // Never called through the base: blocks are abandoned in their rooms.
    ~EffectBaseAudioRateParams() = default;
};

} // namespace Quorvane
