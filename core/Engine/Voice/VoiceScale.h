#pragma once

#include <cstdint>

namespace Quorvane {

class SoundingVoiceVector;

// The scale a track's voices are tuned by, as the voice pitch reads it
// through the vector's VoiceTrackView: for a key (0 .. 127) the offset in
// 16.16 semitones added to the key pitch of the voice in `lane` (0 .. 3) of
// `vector`. The lane matters where the scale's selection is modulated per
// voice. The track owner implements it.
//
// Threads: called on the sub-rate pass and the synthesis threads; an
// implementation reads what it needs at each call, without a lock or an
// allocation, so that what it reads may be replaced between two calls.
class VoiceScale {
public:
    virtual std::int32_t GetPitchOffset(const SoundingVoiceVector& vector, int lane, int key) const = 0;

protected:
    ~VoiceScale() = default;
};

} // namespace Quorvane
