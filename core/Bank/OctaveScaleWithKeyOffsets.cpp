/*
 * Gives the pitch entry for a key less the correction stored for the base key, and carries both
 * tables to and from the message's two repeated fields. The index into the pitch table comes from
 * OctaveScale; the base key indexes the correction table directly, so it must lie in 0 to 11.
 */
#include "Bank/OctaveScaleWithKeyOffsets.h"

#include <algorithm>

#include "Bank/Scale.pb.h"

namespace Quorvane {

std::int32_t OctaveScaleWithKeyOffsets::GetPitchOffset(int key, int baseKey) const
{
    if (!IsKeyInRange(key, baseKey))
        return 0;
    // Wraps like the voices' 32-bit pitch arithmetic.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(mPitch[PitchIndex(key, baseKey)]) -
                                     static_cast<std::uint32_t>(mKey[baseKey]));
}

void OctaveScaleWithKeyOffsets::WriteToMessage(ZarnProtocolMessage::Scale& message) const
{
    ZarnProtocolMessage::Scale::OctaveWithKeyOffsets& member = *message.mutable_octave_with_key_offsets();
    // Entries are appended below, so those already in the message have to go first.
    member.mutable_pitch_offset()->Clear();
    member.mutable_key_offset()->Clear();
    member.mutable_pitch_offset()->Reserve(kPitchCount);
    member.mutable_key_offset()->Reserve(kKeyCount);
    for (std::int32_t entry : mPitch)
        member.add_pitch_offset(ToSemitones(entry));
    for (std::int32_t entry : mKey)
        member.add_key_offset(ToSemitones(entry));
}

void OctaveScaleWithKeyOffsets::ReadFromMessage(const ZarnProtocolMessage::Scale& message)
{
    mPitch.fill(0);
    mKey.fill(0);
    const ZarnProtocolMessage::Scale::OctaveWithKeyOffsets& member = message.octave_with_key_offsets();
    // With 12 pitch offsets but 5 key offsets, only the first 5 of each are read; pitch entries 5
    // to 11 stay 0 too.
    const int count = std::min({member.pitch_offset_size(), member.key_offset_size(), kPitchCount});
    for (int i = 0; i < count; ++i) {
        mPitch[i] = ToFixed(member.pitch_offset(i));
        mKey[i] = ToFixed(member.key_offset(i));
    }
}

} // namespace Quorvane
