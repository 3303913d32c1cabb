#pragma once

#include "UI/Panel/ModulationSources/ModulationSources.h"

namespace Quorvane::Tessal8Panel {

// The tessaloom's table of modulation sources: the common names, the
// product's own (the joystick's control changes, the mod knobs, the voice
// modulator slots and voice components), its seven groups and its order of
// all sources. The product front panel holds one, and the desktop updater's
// application context another, built alike.
class Tessal8ModulationSources : public CommonPanel::ModulationSources {
public:
    Tessal8ModulationSources();

    // Envelopes, vector envelope, LFOs, key tracking, modulation
    // processors, step sequencer, then the global sources.
    void AddAllSources(CommonPanel::ModulationSourceList& list, bool withPolyLegato, bool withProgramCounts,
                       bool clear) override;
    // 0, 5, 139, 140, 68, 243, 253, 254, 255, 246, 247, 248, 249, 252, 244, 245.
    void AddControllerSources(CommonPanel::ModulationSourceList& list, bool clear) override;
    // The performance knobs 259 .. 266, then the program's 277 .. 284.
    void AddKnobSources(CommonPanel::ModulationSourceList& list, bool clear) override;
    // 719, 723, 727, 731.
    void AddLfoSources(CommonPanel::ModulationSourceList& list, bool clear) override;
    // 711, 831, 715: filter, amplifier, pitch.
    void AddEnvelopeSources(CommonPanel::ModulationSourceList& list, bool clear) override;
    // 703, 707.
    void AddKeyTrackSources(CommonPanel::ModulationSourceList& list, bool clear) override;
    // 735, 739.
    void AddModProcessorSources(CommonPanel::ModulationSourceList& list, bool clear) override;
    // 835, 839.
    void AddStepSequencerSources(CommonPanel::ModulationSourceList& list, bool clear) override;
};

} // namespace Quorvane::Tessal8Panel
