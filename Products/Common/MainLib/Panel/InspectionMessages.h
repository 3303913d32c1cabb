#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "MIDI/MidiMessage.h"

namespace Quorvane::CommonPanel {

// The messages the instrument sends a test station during the factory test
// and the inspection: F0, the manufacturer identifier, 0x22, the model
// identifier as id >> 14, (id >> 7) & 0x7F, id & 0x7F, the command byte, the
// data bytes, F7.
namespace InspectionMessages {

MidiMessage Make(std::int64_t modelId, std::uint8_t command, std::initializer_list<std::uint8_t> data);
// 0x6E step.
MidiMessage TestStepStarted(std::int64_t modelId, int step);
// 0x6C step, result.
MidiMessage TestStepResult(std::int64_t modelId, int step, int result);
// 0x6F item.
MidiMessage ItemStarted(std::int64_t modelId, int item);
// 0x6D state.
MidiMessage ItemState(std::int64_t modelId, int state);
// 0x08 key low, key high, the text, 0x00.
MidiMessage TextReply(std::int64_t modelId, std::uint16_t key, std::string_view text);
// The lone end-of-exclusive byte that ends a failed loopback.
MidiMessage EndOfExclusive();

} // namespace InspectionMessages
} // namespace Quorvane::CommonPanel
