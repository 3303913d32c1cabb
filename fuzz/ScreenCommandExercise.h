#pragma once

// Feeds one byte string to the emulated display's controller in two ways:
// as screen-command payloads (each a length byte, taken modulo 128, and that
// many bytes) straight into the display's decoder, and as the byte stream of
// the panel link into the controller that owns the display (framing, LED
// commands, screen commands). Shared by the libFuzzer target and the corpus
// replay test; nothing here may crash or read out of range, whatever the
// bytes.

#include "platform/Microcontroller/EmulatedDisplay.h"
#include "platform/Microcontroller/EmulatedPanelMcu.h"
#include "platform/Microcontroller/ScreenCommandDecoder.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Quorvane::Fuzzing {

inline std::int64_t ExerciseScreenCommands(const std::uint8_t* data, std::size_t size)
{
    using namespace TovikPi;
    std::int64_t sum = 0;
    EmulatedDisplay display;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t wanted = data[at] % 128;
        ++at;
        const std::size_t length = std::min(wanted, size - at);
        std::string error;
        if (const auto command = DecodeScreenCommand(data + at, length, error))
            sum += static_cast<std::int64_t>(command->ToText().size());
        else
            sum += static_cast<std::int64_t>(error.size());
        display.Handle(data + at, length);
        at += length;
    }
    for (std::uint8_t pixel : display.Compose())
        sum += pixel;
    for (const std::string& line : display.TakeLog())
        sum += static_cast<std::int64_t>(line.size());
    sum += static_cast<std::int64_t>(display.GetMalformedCount());

    std::mutex system;
    EmulatedPanelMcu controller(McuId::kPanel0, system, EmulatedMcu::Options{}, 0);
    std::vector<std::uint8_t> received(size);
    controller.Transfer(data, received.data(), size);
    for (std::uint8_t pixel : controller.GetScreen())
        sum += pixel;
    for (const auto& [channel, led] : controller.GetLeds())
        sum += channel + led.level + led.blinkTime2;
    sum += static_cast<std::int64_t>(controller.GetMalformedMessageCount());
    return sum;
}

} // namespace Quorvane::Fuzzing
