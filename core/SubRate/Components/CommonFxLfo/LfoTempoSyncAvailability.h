#pragma once

namespace Quorvane {

// Which rate parameters of an effect LFO its "Tempo Sync" mode enables: off
// (0) the free frequency; on (1) the base note and "Times" against the
// system tempo; own tempo (2) the BPM as well. Shared by the common effect
// LFO and the effects' own LFOs. Another mode changes nothing.
struct LfoTempoSyncAvailability {
    bool frequency;
    bool bpm;
    bool baseNote;
    bool times;
};

inline constexpr LfoTempoSyncAvailability kLfoTempoSyncAvailability[] = {
    {true, false, false, false},
    {false, false, true, true},
    {false, true, true, true},
};

template <class Frequency, class Bpm, class BaseNote, class Times>
void ApplyLfoTempoSyncAvailability(int mode, Frequency& frequency, Bpm& bpm, BaseNote& baseNote, Times& times)
{
    if (mode < 0 || mode >= static_cast<int>(sizeof kLfoTempoSyncAvailability / sizeof kLfoTempoSyncAvailability[0]))
        return;
    const LfoTempoSyncAvailability& row = kLfoTempoSyncAvailability[mode];
    frequency.SetEnabled(row.frequency);
    bpm.SetEnabled(row.bpm);
    baseNote.SetEnabled(row.baseNote);
    times.SetEnabled(row.times);
}

} // namespace Quorvane
