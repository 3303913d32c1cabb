#pragma once

// Feeds one byte string to a panel as the panel link receives it from the
// two panel controllers: the bytes are split between the controllers (each
// run of bytes begins with a byte whose low bit picks the controller and
// whose other bits give the run's length), reassembled by the link's stream
// parsers, decoded into input events, looked up in a small panel's input
// index and handed to that panel's entries (a toggle, a knob, the value
// encoder over a page, Shift and Enter, a two-axis control). Shared by the
// libFuzzer target and the corpus replay test: nothing here may crash or
// read out of range, whatever the bytes, and every event that reaches no
// input must be counted as dropped (a miscount traps).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "UI/Panel/Hardware/PanelMessageProcessor.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectSliderBinding.h"
#include "UI/Panel/PanelObjectToggleBinding.h"
#include "platform/Microcontroller/McuProtocol.h"
#include "platform/Microcontroller/PanelLink.h"
#include "tests/TestSupport/QuietPanel.h"

namespace Quorvane::Fuzzing {

// The exercise's panel: it counts Enter clicks.
class LinkExercisePanel final : public Testing::QuietPanel {
public:
    bool EnterClicked() override
    {
        ++clicks;
        return false;
    }
    int clicks = 0;
};

inline PanelHardwareDescription LinkExerciseDescription()
{
    using Event = TovikPi::PanelInputEvent;
    PanelHardwareDescription description;
    description.inputCount = 10;
    description.inputMap = {
        {0, Event::kSwitch, 10, 0},  {0, Event::kRotary, 1, 1},  {1, Event::kAnalog, 20, 2},
        {1, Event::kTwoAxis, 3, 3, true, false},   {0, Event::kSwitch, 8, 8},  {0, Event::kSwitch, 9, 9},
        {1, Event::kAnalog, 16383, 4},  // an input the panel has no object for
        {0, Event::kSwitch, 0, 12},     // an input beyond the panel: left out of the index
    };
    return description;
}

inline std::int64_t ExercisePanelLink(const std::uint8_t* data, std::size_t size)
{
    using namespace TovikPi;
    Context context;
    Context::ScopedInstall install(&context);
    BasicParameterDescriptor onOff("Link Exercise On Off", 0, 1, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr,
                                   false);
    BasicParameterDescriptor linear("Link Exercise Level", 0, 1000, nullptr, ParameterDescriptor::NUMERIC_INT,
                                    nullptr, false);
    ServerObject sound("Sound");
    IntParameter enable;
    IntParameter level;
    sound.AddParameter(&enable, "Enable", &onOff, ParameterValue(std::int32_t{0}));
    sound.AddParameter(&level, "Level", &linear, ParameterValue(std::int32_t{500}));

    std::int64_t sum = 0;
    {
        LinkExercisePanel panel;
        // A clock that moves 30 ms a call, so double presses come and go.
        double clock = 1000.0;
        panel.SetClock([&clock] { return clock += 30.0; });
        const PanelHardwareDescription description = LinkExerciseDescription();
        panel.SetInputCount(description.inputCount);
        panel.SetShiftInput(8);
        panel.SetEnterInput(9);
        std::vector<std::unique_ptr<PanelObjectInput>> inputs;
        for (int i : {0, 1, 2, 3, 8, 9})
            inputs.push_back(std::make_unique<PanelObjectInput>(&panel, i));
        PanelObjectToggleBinding toggle(&panel, 0, 0, &enable, -1);
        PanelObjectSliderBinding knob(&panel, 2, 0, &level, PanelObjectSliderBinding::kQuantize, 74, -1);
        PanelMessageProcessor processor(panel, description);

        McuProtocol::PanelStreamParser parsers[2];
        std::uint64_t expectedDrops = 0;
        std::size_t at = 0;
        while (at < size) {
            const int mcu = data[at] & 1;
            const std::size_t length = std::min<std::size_t>(data[at] >> 1, size - at - 1);
            ++at;
            std::vector<McuProtocol::PanelMessage> messages;
            parsers[mcu].Feed(data + at, length, messages);
            at += length;
            for (const McuProtocol::PanelMessage& message : messages) {
                sum += message.type + static_cast<std::int64_t>(message.payload.size());
                const auto event = PanelInputEvent::Decode(mcu, message);
                if (!event)
                    continue;
                const PanelInputMapEntry* entry = processor.GetIndex().Find(event->mcu, event->kind, event->code);
                if (entry == nullptr || panel.GetInput(entry->input) == nullptr)
                    ++expectedDrops;
                processor.Dispatch(*event);
                if (processor.GetDroppedEventCount() != expectedDrops)
                    __builtin_trap();
            }
        }
        sum += static_cast<std::int64_t>(parsers[0].GetBrokenMessageCount() + parsers[1].GetBrokenMessageCount());
        sum += panel.clicks + static_cast<std::int64_t>(processor.GetDroppedEventCount());
        sum += std::int64_t{enable.GetIntValue()} + level.GetIntValue();
    }
    return sum;
}

} // namespace Quorvane::Fuzzing
