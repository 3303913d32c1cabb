#pragma once

#include <cstdint>
#include <initializer_list>

namespace Quorvane {

class IntParameter;
class ModulationSourceData;
class Object;

// A delay's length from a note length, a multiplier and a tempo, and the
// tempo a delay's sync setting selects. Sub-rate side: no lock, no
// allocation.
namespace TempoSyncedDelayLength {

// The values of a delay's "Tempo Sync" ("BPM Midi Switch").
constexpr int kSyncOff = 0;
constexpr int kSyncSystemTempo = 1;
constexpr int kSyncBpm = 2;

// Whether a sync value takes the length from a tempo (the system's or the
// delay's own "BPM").
constexpr bool IsSynced(int sync)
{
    return sync == kSyncSystemTempo || sync == kSyncBpm;
}

// M × 2880000 (samples per minute at 48 kHz, in 32-bit integer arithmetic)
// over (table value of the entry × 96) × 0.25 × tempo, in single precision:
// a quarter note at 120 BPM is 24000 samples. A tempo of 0 gives infinity.
float ComputeLength(int noteEntry, int times, float tempoBpm);

// The tempo in BPM for sync value 1 (the engine's tempo of the voice
// vector's track; for channel data or without a source that of tempo index
// 0, as for a vector without an owner; 0 without an engine context) or 2
// (`bpm` in hundredths, modulated when it has modulations, × 0.01); 0 for
// any other value.
float GetTempo(int sync, const ModulationSourceData* voices, const IntParameter& bpm);

// ComputeLength from the rounded modulated values of a note-length and a
// times parameter.
float ComputeLength(const IntParameter& noteLength, const IntParameter& times, float tempoBpm,
                    const ModulationSourceData* voices);

// Enables the parameters a sync value uses (control side): `free` (the
// times in milliseconds) while not synced, `synced` (note lengths,
// multipliers and what else acts only with a tempo) while synced, and `bpm`
// for sync value 2 only. A value outside 0 to 2 changes nothing.
void EnableSyncParameters(int sync, std::initializer_list<Object*> free, std::initializer_list<Object*> synced,
                          Object& bpm);

} // namespace TempoSyncedDelayLength

} // namespace Quorvane
