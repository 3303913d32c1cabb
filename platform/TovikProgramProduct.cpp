/*
 * Carries the damper position over a change of performance by handing the new one an ordinary
 * control change message.
 */
#include "platform/TovikProgramProduct.h"

#include "Bank/Performance.h"
#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageContext.h"

namespace Quorvane {

void TovikProgramProduct::PerformanceChanged(Performance* oldPerformance, Performance& newPerformance)
{
    constexpr int kDamperController = 64;
    // Without an old performance the value is 0, and the message is still sent.
    const int damper =
        oldPerformance != nullptr ? oldPerformance->GetChannelValues(0).GetController(kDamperController) : 0;
    // The status byte has four bits for the channel: 17 would become 1.
    const int channel = newPerformance.GetGlobalMidiChannel() & 0x0F;
    newPerformance.HandleMidiMessage(MidiMessageContext{},
                                     MidiMessage(static_cast<std::uint8_t>(MidiMessage::kControlChange | channel),
                                                 static_cast<std::uint8_t>(kDamperController),
                                                 static_cast<std::uint8_t>(damper & 0x7F)));
}

} // namespace Quorvane
