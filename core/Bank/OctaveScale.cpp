/*
 * Looks up a key's pitch offset by its distance from the base key, and moves the fixed-point
 * entries to and from the message, where they are stored in semitones.
 */
#include "Bank/OctaveScale.h"

#include <algorithm>

#include "Bank/Scale.pb.h"

namespace Quorvane {

std::int32_t OctaveScale::GetPitchOffset(int key, int baseKey) const
{
    if (!IsKeyInRange(key, baseKey))
        return 0;
    // With key 2 and base key 9 the index is (2 - 9 + 12) % 12 = 5.
    return mPitch[PitchIndex(key, baseKey)];
}

void OctaveScale::WriteToMessage(ZarnProtocolMessage::Scale& message) const
{
    auto& offsets = *message.mutable_octave()->mutable_pitch_offset();
    offsets.Clear();
    offsets.Reserve(kPitchCount);
    for (std::int32_t entry : mPitch)
        offsets.Add(ToSemitones(entry));
}

void OctaveScale::ReadFromMessage(const ZarnProtocolMessage::Scale& message)
{
    mPitch.fill(0);
    const auto& offsets = message.octave().pitch_offset();
    // A shorter list leaves the remaining entries at 0, and entries past the twelfth are ignored.
    const int count = std::min(offsets.size(), kPitchCount);
    for (int i = 0; i < count; ++i)
        mPitch[i] = ToFixed(offsets.Get(i));
}

} // namespace Quorvane
