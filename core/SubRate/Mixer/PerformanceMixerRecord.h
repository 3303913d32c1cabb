#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "SubRate/Components/CommonFxLfo/CommonFxLfoRecord.h"
#include "SubRate/Mixer/OutputChannelBlock.h"

namespace Quorvane {

// What a sounding performance tells the audio side each block, one record
// per performance slot in the engine's audio-side data: whether the slot is
// to finish, its level, its two common effect LFOs and its audio channels.
// The sub-rate pass writes it; the "Mixer" thread reads it in the same
// period. The defaults are the neutral content: nothing to finish, level 0,
// cleared LFO records, no channels, neutral output channel blocks.
struct PerformanceMixerRecord {
    static constexpr int kCommonFxLfoCount = 2;
    // The mixer has at most two input and two output buses.
    static constexpr int kMaxInputChannels = 2;
    static constexpr int kMaxOutputChannels = 2;

    bool finishRequest = false;
    // Linear.
    float level = 0.0f;
    std::array<CommonFxLfoRecord, kCommonFxLfoCount> commonFxLfos{};
    std::uint8_t inputChannelCount = 0;
    std::uint8_t outputChannelCount = 0;
    // One byte per input channel; the input channels neither write nor read
    // it.
    std::array<std::uint8_t, kMaxInputChannels> inputChannelBytes{};
    std::array<OutputChannelBlock, kMaxOutputChannels> outputs{};
};

static_assert(sizeof(CommonFxLfoRecord) == 16 && alignof(CommonFxLfoRecord) == 8);
static_assert(offsetof(PerformanceMixerRecord, level) == 4 && offsetof(PerformanceMixerRecord, commonFxLfos) == 8 &&
              offsetof(PerformanceMixerRecord, inputChannelCount) == 40 &&
              offsetof(PerformanceMixerRecord, outputChannelCount) == 41 &&
              offsetof(PerformanceMixerRecord, inputChannelBytes) == 42 &&
              offsetof(PerformanceMixerRecord, outputs) == 44);
static_assert(sizeof(PerformanceMixerRecord) == 200 && alignof(PerformanceMixerRecord) == 8);
static_assert(std::is_trivially_copyable_v<PerformanceMixerRecord> &&
              std::is_trivially_destructible_v<PerformanceMixerRecord>);

} // namespace Quorvane
