#pragma once

#include <array>

#include "Bank/ScaleImplementationBase.h"

namespace Quorvane {

// A scale whose 12 offsets repeat in every octave: entry d applies to every
// key that lies d semitones above the base key. Stored as the `octave`
// member of `Scale`.
class OctaveScale : public ScaleImplementationBase {
public:
    static constexpr int kPitchCount = 12;

    // The pitch entry (key - base key + 12) mod 12.
    std::int32_t GetPitchOffset(int key, int baseKey) const override;
    Type GetType() const override { return TYPE_OCTAVE; }
    void WriteToMessage(ZarnProtocolMessage::Scale& message) const override;
    void ReadFromMessage(const ZarnProtocolMessage::Scale& message) override;

    const std::array<std::int32_t, kPitchCount>& GetPitchEntries() const { return mPitch; }

protected:
    static int PitchIndex(int key, int baseKey) { return (key - baseKey + 12) % 12; }

    std::array<std::int32_t, kPitchCount> mPitch{};
};

} // namespace Quorvane
