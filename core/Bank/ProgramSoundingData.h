#pragma once

#include <cstdint>

#include "SubRate/Mixer/TrackEffectRack.h"

namespace Quorvane {

class ModulationSourceData;
class TimbreVoiceAllocator;
class VoiceOutputBuses;
class VoicePatch;
struct ProgramMacroModifiers;
struct VoiceInitialState;

// What an active program reads of the sounding data of its track: the voice
// vector its modulated values are taken for, the channel values it tests,
// where its voices go and the performance vector envelope its voices bind
// to. The sounding track data implements it and hands itself to the program
// while the program is active; the program's rack reads it as its
// TrackEffectRack::SoundingData, and the program's patches read the track's
// values through the program.
//
// The operations with a body answer for a neutral track (no transpose, full
// zones, no output bus, no mixer channel); a sounding track data overrides
// those it has.
//
// Threads: the sub-rate pass (no lock, no allocation, no system call), except
// where noted.
class ProgramSoundingData : public TrackEffectRack::SoundingData {
public:
    // The unison values of the track's voice vector, evaluated once per
    // block by the program for the voices.
    struct UnisonValues {
        // "Unison Thickness" and "Unison Stereo Spread": clamped modulated
        // values (lane 0).
        float thickness = 0.0f;
        float stereoSpread = 0.0f;
        // "Unison Detune": rounded modulated value (lane 0).
        int detune = 0;
    };

    ~ProgramSoundingData() override = default;

    // The track's voice vector; null for none (unmodulated values).
    virtual const ModulationSourceData* GetVoiceVector() = 0;
    // The program's rack is modulated by the same voice vector as the
    // program: its effects and EQ follow the track's controllers and notes.
    const ModulationSourceData* GetRackVoiceVector() override { return GetVoiceVector(); }
    // The track's damper controller (control change 64), 0 to 127.
    virtual int GetDamperValue() = 0;
    // The sounding-performance slot (0 or 1) and the track's channel index.
    int GetSoundingSlot() override = 0;
    virtual int GetChannelIndex() = 0;
    // The allocator that plays the track's notes; null for none.
    virtual TimbreVoiceAllocator* GetVoiceAllocator() = 0;
    // A copied voice of `patch` that refers to a performance vector-envelope
    // state: the vector-envelope pool picks the state for the patch, counts
    // the voice and binds it (sets `voice.vectorEnvelopeState`).
    virtual void BindVectorEnvelope(VoicePatch& patch, VoiceInitialState& voice) = 0;

    // ----- Given by the program -----
    // The program's activation hands its macro modifiers over.
    virtual void SetMacroModifiers(ProgramMacroModifiers* modifiers) {}
    // Once per block while the program is active.
    virtual void StoreUnisonValues(const UnisonValues& values) {}

    // ----- The track as the program's patches see it -----
    // Where the track's voices mix, and the track's slot (0 .. 7) there;
    // null: the voices render nowhere.
    virtual VoiceOutputBuses* GetVoiceOutputBuses() { return nullptr; }
    virtual std::uint8_t GetOutputBus() { return 0; }
    // The controller value (0 .. 127) that lowers note velocities from 64 on.
    virtual int GetVelocityOffsetValue() { return 0; }
    // The weight (0 .. 1) of a key and of a velocity in the track's zones.
    virtual float GetKeyZoneValue(int key) { return 1.0f; }
    virtual float GetVelocityZoneValue(int velocity) { return 1.0f; }
    // Octaves the track shifts its key zone by.
    virtual int GetOctaveShift() { return 0; }
    // 1: the amplitude envelope keeps sustaining at level 0.
    virtual int GetModeValue() { return 0; }

    // ----- Control side -----
    // The data area handed to a patch's activation task.
    virtual void* GetTrackDataArea() { return nullptr; }
    // Frees old sounding data until the amounts are free (the sounding-track
    // manager's answer).
    virtual void FreeFixedCost(std::uint64_t synthesis, std::uint64_t mixer, int slots) {}
};

} // namespace Quorvane
