#pragma once

#include <cstddef>
#include <cstdint>

namespace Quorvane {

// The system-exclusive messages of the factory test: a test station's
// commands (F0 M 22 22 command ...) and the instrument's own messages (F0 M
// 22, the model identifier in three 7-bit bytes, command, data, F7), among
// them the loopback message the instrument sends and hears back.
//
// Classify is the factory test page's first step, pure and cheap, so it
// runs on any thread (a MIDI input thread, an RPC worker) before a message
// is handed to the panel's thread: a station command is the page's only in
// the inspection mode (panel mode 2), an echo of a loopback message in any
// test mode. Recognition of an echo compares the header, the whole 21-bit
// identifier and the command; whether its length and payload are right is
// the verification that follows (MidiMessage::IsLoopbackMessage).
namespace FactoryTestSysEx {

constexpr std::uint8_t kGroup = 0x22;
constexpr std::uint8_t kStation = 0x22;
constexpr int kInspectionMode = 2;

constexpr std::uint8_t kSelectItemCommand = 0x03;
constexpr std::uint8_t kSelectItemMarker = 0x11;
constexpr std::uint8_t kLoopbackCommand = 0x06;
constexpr std::uint8_t kQueryCommand = 0x07;
constexpr std::uint8_t kTextReplyCommand = 0x08;
constexpr std::uint8_t kTestStepResultCommand = 0x6C;
constexpr std::uint8_t kItemStateCommand = 0x6D;
constexpr std::uint8_t kTestStepStartedCommand = 0x6E;
constexpr std::uint8_t kItemStartedCommand = 0x6F;

// Lengths count every byte from F0 to F7.
constexpr std::size_t kCommandMinimumSize = 6;
constexpr std::size_t kSelectItemMinimumSize = 9;
constexpr std::size_t kQueryMinimumSize = 10;
constexpr std::size_t kEchoMinimumSize = 8;

enum class Kind {
    kNotOurs,       // not the page's: the panel handles it as usual
    kCommand,       // a station command in the inspection mode
    kEcho,          // an instrument message of the loopback command
};

// Which of the page's messages `bytes` is, for the page in `panelMode` of
// an instrument with `modelId` (0 .. 2^21 - 1).
Kind Classify(const std::uint8_t* bytes, std::size_t size, int panelMode, std::int64_t modelId);

// The identifier of an instrument message (bytes 3 to 5); -1 when too short.
std::int64_t MessageModelId(const std::uint8_t* bytes, std::size_t size);

} // namespace FactoryTestSysEx
} // namespace Quorvane
