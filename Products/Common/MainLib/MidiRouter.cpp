/*
 * Passes the performance's MIDI on to the front panel and reports back whether the message was
 * consumed. Notes go through ForwardTransposed, the other channel messages straight through
 * Forward, and both end in the panel's HandleMidiMessage. Bank select from the external ports is
 * held back in members until HandleProgramChange hands it over with the program. System exclusive
 * takes its own way and can only be consumed by the factory test page.
 */
#include "Products/Common/MainLib/MidiRouter.h"

#include <algorithm>

#include "Bank/Performance.h"
#include "MIDI/MidiNoteFolding.h"
#include "Products/Common/MainLib/FrontPanelInterface.h"

namespace Quorvane::CommonProduct {

MidiRouter::MidiRouter(int midiFamilyCode) : mMidiFamilyCode(midiFamilyCode) {}

bool MidiRouter::IsTransposedSource(const MidiMessageContext& context)
{
    // The transpose flag counts for the external source only; local notes are shifted whatever it
    // says.
    return context.kind == kMidiSourceLocal || (context.kind == kMidiSourceExternal && context.transpose);
}

MidiMessage MidiRouter::MakeTransposedNoteMessage(const MidiMessage& message, int transpose, bool noteOn)
{
    const std::uint8_t status = message.GetStatus();
    // A system status keeps no channel bits.
    const std::uint8_t channel = status < MidiMessage::kSystemExclusive ? status & 0x0F : 0;
    const std::uint8_t command = status & 0xF0;
    // Folding keeps the pitch class: note 120 at +12 is 132, which comes back as 120 instead of
    // running past 127.
    const auto note = static_cast<std::uint8_t>(FoldIntoMidiNoteRange(transpose + message.GetData1()));
    const int value = message.GetData2();
    if (noteOn) {
        if (command == MidiMessage::kNoteOn)
            return MidiMessage(static_cast<std::uint8_t>(MidiMessage::kNoteOn | channel), note,
                               static_cast<std::uint8_t>(std::min(value, 127)));
        if (command == MidiMessage::kPolyPressure)
            return MidiMessage(static_cast<std::uint8_t>(MidiMessage::kPolyPressure | channel), note,
                               static_cast<std::uint8_t>(value & 0x7F));
        return message;
    }
    // A note on with velocity 0 is a release that carries no release velocity, so 90 3C 00 becomes
    // 80 3C 40 (hex). A real note off keeps its own value, and any other status on this path ends
    // as a note off with velocity 0.
    int velocity = 0;
    if (command == MidiMessage::kNoteOn && value == 0)
        velocity = kDefaultReleaseVelocity;
    else if (command == MidiMessage::kNoteOff)
        velocity = std::min(value, 127);
    return MidiMessage(static_cast<std::uint8_t>(MidiMessage::kNoteOff | channel), note,
                       static_cast<std::uint8_t>(velocity));
}

bool MidiRouter::Forward(const MidiMessageContext& context, const MidiMessage& message) const
{
    // The pointer is loaded once, so the null test and the call see the same panel even if
    // SetFrontPanel runs in between.
    FrontPanelInterface* panel = GetFrontPanel();
    return panel != nullptr && panel->HandleMidiMessage(context.kind, message);
}

bool MidiRouter::ForwardTransposed(Performance& performance, const MidiMessageContext& context,
                                   const MidiMessage& message, bool noteOn) const
{
    // Messages of other sources go on untouched, so their note on with velocity 0 is not rewritten
    // as a note off.
    if (!IsTransposedSource(context))
        return Forward(context, message);
    return Forward(context, MakeTransposedNoteMessage(message, performance.GetTotalTranspose(), noteOn));
}

bool MidiRouter::HandleNoteOn(Performance& performance, const MidiMessageContext& context, const MidiMessage& message)
{
    return ForwardTransposed(performance, context, message, true);
}

bool MidiRouter::HandleNoteOff(Performance& performance, const MidiMessageContext& context,
                               const MidiMessage& message)
{
    return ForwardTransposed(performance, context, message, false);
}

bool MidiRouter::HandlePitchBend(Performance&, const MidiMessageContext& context, const MidiMessage& message)
{
    return Forward(context, message);
}

bool MidiRouter::HandleControlChange(Performance&, const MidiMessageContext& context, const MidiMessage& message)
{
    // Controllers 0 and 32 from any other source are ordinary controllers and fall through to the
    // panel.
    if (context.kind == kMidiSourceExternal) {
        const int controller = message.GetData1();
        if (controller == kBankSelectMsbController) {
            // Only the MSB raises the pending flag; an LSB alone changes the low byte without
            // announcing a bank change.
            mBankSelectPending = 1;
            mBankSelectMsb = message.GetData2();
            return true;
        }
        if (controller == kBankSelectLsbController) {
            mBankSelectLsb = message.GetData2();
            return true;
        }
    }
    return Forward(context, message);
}

bool MidiRouter::HandleChannelPressure(Performance&, const MidiMessageContext& context, const MidiMessage& message)
{
    return Forward(context, message);
}

bool MidiRouter::HandlePolyPressure(Performance&, const MidiMessageContext& context, const MidiMessage& message)
{
    return Forward(context, message);
}

bool MidiRouter::HandleProgramChange(const MidiMessageContext&, const MidiMessage& message)
{
    const bool pending = mBankSelectPending != 0;
    // Cleared even without a panel, so an old bank select cannot attach itself to a later program
    // change. The bytes stay: MSB 1, LSB 2, program 5 gives (true, 1, 2, 5), and a following
    // program 7 gives (false, 1, 2, 7).
    mBankSelectPending = 0;
    if (FrontPanelInterface* panel = GetFrontPanel())
        panel->SelectFavorite(pending, mBankSelectMsb, mBankSelectLsb, message.GetData1());
    return true;
}

bool MidiRouter::HandleSysEx(const MidiMessage& message)
{
    FrontPanelInterface* panel = GetFrontPanel();
    if (panel == nullptr)
        return false;
    panel->NotifyActivity();
    return panel->RunsFactoryTest() && panel->HandleFactoryTestSysEx(message, mMidiFamilyCode);
}

} // namespace Quorvane::CommonProduct
