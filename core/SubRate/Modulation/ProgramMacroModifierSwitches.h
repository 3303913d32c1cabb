#pragma once

namespace Quorvane {

// What a program's macro modifiers ask of the product: which of the three
// groups of fixed macros it offers and how many of the program's macro ids
// it keeps for itself. The product layer implements it; on this instrument
// every group is off and no id is kept. Asked on the control side when the
// macro modifiers are built, and by the source lookups (audio side too), so
// the answers never change and take no lock.
class ProgramMacroModifierSwitches {
public:
    virtual ~ProgramMacroModifierSwitches() = default;

    // "Attack", "Decay", "Sustain", "Release".
    virtual bool HasAmpEGMacroModifiers() const = 0;
    // "Filter Cutoff", "Filter Resonance", "Filter EG Intensity".
    virtual bool HasFilterMacroModifiers() const = 0;
    // "Pitch LFO Intensity", "Pitch LFO Frequency".
    virtual bool HasPitchLfoMacroModifiers() const = 0;
    // The assignable macros from this index on are evaluated, and the
    // assignable source ids start this many ids later.
    virtual int GetFixedMacroModifierCount() const = 0;
};

} // namespace Quorvane
