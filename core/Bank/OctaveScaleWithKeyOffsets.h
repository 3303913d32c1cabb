#pragma once

#include "Bank/OctaveScale.h"

namespace Quorvane {

// An octave scale with a correction for each base key: key entry k is
// subtracted from every offset while the base key is k. Stored as the
// `octave_with_key_offsets` member of `Scale`.
class OctaveScaleWithKeyOffsets : public OctaveScale {
public:
    static constexpr int kKeyCount = 12;

    // The pitch entry (key - base key + 12) mod 12 minus the key entry of
    // the base key.
    std::int32_t GetPitchOffset(int key, int baseKey) const override;
    Type GetType() const override { return TYPE_OCTAVE_WITH_KEY_OFFSETS; }
    void WriteToMessage(ZarnProtocolMessage::Scale& message) const override;
    // Reads pairs of pitch and key offsets, as many as both fields hold (at
    // most 12).
    void ReadFromMessage(const ZarnProtocolMessage::Scale& message) override;

    const std::array<std::int32_t, kKeyCount>& GetKeyEntries() const { return mKey; }

private:
    std::array<std::int32_t, kKeyCount> mKey{};
};

} // namespace Quorvane
