#pragma once

#include "Bank/ProgramProduct.h"
#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageContext.h"

namespace Quorvane {

class Performance;

// The product's MIDI router: a performance offers it each channel message
// before it plays it (as the product's PerformanceMidiHandler, by status:
// note off, also a note on with velocity 0; note on; poly pressure; control
// change; channel pressure; pitch bend), and a true answer means the router
// consumed the message, which the performance then does not play. The
// engine gives it, after the sounding tracks have handled them, the program
// changes from the external MIDI ports (the answer is not used), and each
// incoming system-exclusive message before its own handling (a true answer
// ends that).
//
// Every operation consumes nothing here; a product's router overrides what
// its instrument does. The engine owns the router (through the product).
//
// Threads: the performance operations and HandleProgramChange run where the
// performances' MIDI handling runs, the sub-rate pass on "Main Audio", in
// message order; they must not allocate, lock or make a system call.
// HandleSysEx runs on the MIDI input threads.
class MidiRouterBase : public ProgramProduct::PerformanceMidiHandler {
public:
    MidiRouterBase() = default;
    virtual ~MidiRouterBase() = default;
    MidiRouterBase(const MidiRouterBase&) = delete;
    MidiRouterBase& operator=(const MidiRouterBase&) = delete;

    bool HandleNoteOn(Performance& performance, const MidiMessageContext& context,
                      const MidiMessage& message) override
    {
        return false;
    }
    bool HandleNoteOff(Performance& performance, const MidiMessageContext& context,
                       const MidiMessage& message) override
    {
        return false;
    }
    bool HandlePitchBend(Performance& performance, const MidiMessageContext& context,
                         const MidiMessage& message) override
    {
        return false;
    }
    bool HandleControlChange(Performance& performance, const MidiMessageContext& context,
                             const MidiMessage& message) override
    {
        return false;
    }
    bool HandleChannelPressure(Performance& performance, const MidiMessageContext& context,
                               const MidiMessage& message) override
    {
        return false;
    }
    bool HandlePolyPressure(Performance& performance, const MidiMessageContext& context,
                            const MidiMessage& message) override
    {
        return false;
    }
    // A program change of source kind kMidiSourceExternal, after the
    // sounding performances handled it.
    virtual bool HandleProgramChange(const MidiMessageContext& context, const MidiMessage& message) { return false; }
    // System exclusive, before the engine's own handling (MIDI input
    // threads).
    virtual bool HandleSysEx(const MidiMessage& message) { return false; }
};

} // namespace Quorvane
