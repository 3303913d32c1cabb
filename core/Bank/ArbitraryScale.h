#pragma once

#include <array>

#include "Bank/ScaleImplementationBase.h"

namespace Quorvane {

// A scale with its own offset for every MIDI key; the base key is
// ignored. Stored as the `arbitrary` member of `Scale`.
class ArbitraryScale : public ScaleImplementationBase {
public:
    static constexpr int kPitchCount = 128;

    // The pitch entry of the key, whatever the base key.
    std::int32_t GetPitchOffset(int key, int baseKey) const override;
    Type GetType() const override { return TYPE_ARBITRARY; }
    void WriteToMessage(ZarnProtocolMessage::Scale& message) const override;
    void ReadFromMessage(const ZarnProtocolMessage::Scale& message) override;

    const std::array<std::int32_t, kPitchCount>& GetPitchEntries() const { return mPitch; }

private:
    std::array<std::int32_t, kPitchCount> mPitch{};
};

} // namespace Quorvane
