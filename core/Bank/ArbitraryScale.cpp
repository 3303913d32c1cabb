/*
 * Keeps one pitch offset per key in fixed form and converts the table to and from semitones in the
 * scale message.
 */
#include "Bank/ArbitraryScale.h"

#include <algorithm>

#include "Bank/Scale.pb.h"

namespace Quorvane {

std::int32_t ArbitraryScale::GetPitchOffset(int key, int baseKey) const
{
    if (key < 0 || key >= kPitchCount)
        return 0;
    return mPitch[key];
}

void ArbitraryScale::WriteToMessage(ZarnProtocolMessage::Scale& message) const
{
    auto& offsets = *message.mutable_arbitrary()->mutable_pitch_offset();
    // Clearing first keeps a reused message from gaining a second set of 128 values.
    offsets.Clear();
    offsets.Reserve(kPitchCount);
    for (std::int32_t entry : mPitch)
        offsets.Add(ToSemitones(entry));
}

void ArbitraryScale::ReadFromMessage(const ZarnProtocolMessage::Scale& message)
{
    // Keys past the end of a short list stay at 0; values beyond 128 are ignored.
    mPitch.fill(0);
    const auto& offsets = message.arbitrary().pitch_offset();
    const int count = std::min(offsets.size(), kPitchCount);
    for (int i = 0; i < count; ++i)
        mPitch[i] = ToFixed(offsets.Get(i));
}

} // namespace Quorvane
