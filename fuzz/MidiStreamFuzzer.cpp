// Fuzz target: the byte stream of a MIDI port (serial line, ALSA raw MIDI)
// as the reading thread hands it to the stream parser, whose messages go to
// the port's device and its listeners. Byte 0 picks the read sizes (how the
// stream arrives in pieces) and the system-exclusive limit; the rest is the
// stream. Every message delivered must be one complete MIDI message, the
// same messages must come however the stream is cut, and each one goes on
// through transposition and the event manager's check of remote input.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "MIDI/EventManager.h"
#include "MIDI/MidiInputDevice.h"
#include "MIDI/MidiMessage.h"
#include "MIDI/MidiStreamParser.h"

namespace {

using namespace Quorvane;

class Collector : public MidiInputDevice::Listener {
public:
    void HandleMidiMessage(const MidiMessageContext&, const MidiMessage& message) override
    {
        if (!message.IsWellFormed())
            __builtin_trap();
        messages.emplace_back(message.GetBytes().begin(), message.GetBytes().end());
        const MidiMessage moved = message.Transposed(messages.size() % 2 == 0 ? 13 : -25);
        if (message.IsChannelMessage() && !moved.IsWellFormed())
            __builtin_trap();
    }

    std::vector<std::vector<std::uint8_t>> messages;
};

std::vector<std::vector<std::uint8_t>> Parse(const std::uint8_t* bytes, std::size_t size, std::size_t piece,
                                             std::size_t maxSysEx)
{
    MidiInputDevice device(kMidiSourceExternal, "fuzz", false);
    Collector collector;
    device.AddListener(&collector);
    MidiStreamParser parser([&device](const MidiMessage& message) { device.DeliverMessage(message); }, maxSysEx);
    for (std::size_t at = 0; at < size; at += piece)
        parser.Parse(bytes + at, std::min(piece, size - at));
    device.RemoveListener(&collector);
    return collector.messages;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + (data[0] & 0x0F) * 17;
    const std::size_t maxSysEx = (data[0] & 0x10) != 0 ? 16 : MidiStreamParser::kDefaultMaxSysExSize;
    const std::uint8_t* stream = data + 1;
    const std::size_t length = size - 1;

    const auto whole = Parse(stream, length, length == 0 ? 1 : length, maxSysEx);
    const auto cut = Parse(stream, length, piece, maxSysEx);
    if (whole != cut)
        __builtin_trap();

    static EventManager events;
    for (const auto& message : whole)
        events.RawMidiMessage(message.data(), static_cast<std::uint32_t>(message.size()));
    return 0;
}
