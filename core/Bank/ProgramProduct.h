#pragma once

#include <string>

#include "SubRate/Modulation/ProgramMacroModifierSwitches.h"

namespace Quorvane {

class Context;
class MidiMessage;
class Performance;
class Program;
struct MidiMessageContext;

// What a program asks of the product it runs in, beyond the macro groups of
// ProgramMacroModifierSwitches: the product's name, written into the
// metadata of every program it stores, and a hook that may adjust a program
// freshly loaded for a program change. The product layer implements it and
// installs it into the engine context (Install); a program looks it up once
// when it is built, so the answers must not change while programs exist.
//
// Threads: Install and the hook on the control side; the switches are read
// on the audio side too (no lock).
class ProgramProduct : public ProgramMacroModifierSwitches {
public:
    // The name written into ObjectInfo.product.
    virtual const char* GetProductName() const = 0;
    // Adjusts a program that was just loaded for a program change; nothing
    // by default.
    virtual void ConvertLoadedProgram(Program& program) {}
    // Around a performance's reload of a program from the sound database
    // (control side): before the program change is scheduled and after.
    virtual void BeforeProgramReload(Program& program) {}
    virtual void AfterProgramReload(Program& program) {}
    // Whether the scale moves with the system key shift (the system
    // preferences' "Octave Shift" and "Transpose"): the voices then look the
    // scale up for the key before that shift; otherwise the shifted key looks
    // itself up. Read when a track's sounding data is built.
    virtual bool IsScaleMovedByGlobalTranspose() const { return false; }

    // ----- Performance hooks (sub-rate pass unless noted) -----

    // A handler that may take a performance's MIDI message before the
    // performance routes it, by kind; each answers whether it took it.
    class PerformanceMidiHandler {
    public:
        virtual bool HandleNoteOn(Performance& performance, const MidiMessageContext& context,
                                  const MidiMessage& message) = 0;
        virtual bool HandleNoteOff(Performance& performance, const MidiMessageContext& context,
                                   const MidiMessage& message) = 0;
        virtual bool HandlePitchBend(Performance& performance, const MidiMessageContext& context,
                                     const MidiMessage& message) = 0;
        virtual bool HandleControlChange(Performance& performance, const MidiMessageContext& context,
                                         const MidiMessage& message) = 0;
        virtual bool HandleChannelPressure(Performance& performance, const MidiMessageContext& context,
                                           const MidiMessage& message) = 0;
        virtual bool HandlePolyPressure(Performance& performance, const MidiMessageContext& context,
                                        const MidiMessage& message) = 0;

    protected:
        ~PerformanceMidiHandler() = default;
    };

    // The current performance became `newPerformance` while `oldPerformance`
    // (null: none) is let go. Nothing by default.
    virtual void PerformanceChanged(Performance* oldPerformance, Performance& newPerformance) {}
    // A performance that was still ringing became current again.
    virtual void PerformanceReactivated(Performance& performance) {}
    // A performance finished its activation into a sounding slot.
    virtual void PerformanceActivated(Performance& performance) {}
    // The MIDI handler of the performances (null: none).
    virtual PerformanceMidiHandler* GetPerformanceMidiHandler() { return nullptr; }
    // Whether the performance vector envelope and the touch-pad physics step
    // run in the performances' sub-rate pass.
    virtual bool IsPerformanceVectorEGEnabled() const { return true; }
    virtual bool IsTouchPadPhysicsEnabled() const { return false; }

    // ----- The panel state stored with a performance (control side) -----

    // The model code stored beside a performance's panel state; empty when
    // the product has no front panel, and then no panel state is written or
    // kept.
    virtual std::string GetPanelStateProductId() const { return {}; }
    // The panel's state for `performance` when it is the panel's current
    // performance (under the object-tree lock); false otherwise, and the
    // performance stores the state it keeps.
    virtual bool GetCurrentPanelState(const Performance& performance, std::string& state) { return false; }

    // The context's product (null: none). `product` must outlive the
    // programs of the context; null removes it.
    static void Install(Context& context, ProgramProduct* product);
    static ProgramProduct* Find(Context& context);
};

} // namespace Quorvane
