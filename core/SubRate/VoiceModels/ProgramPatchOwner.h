#pragma once

#include <cstdint>

namespace Quorvane {

class ModulationContext;
class ModulationSourceData;
class TimbreVoiceAllocator;
class Voice;
class VoiceOutputBuses;

// What a program patch reads of the program that owns it and of the track
// that plays the program (the program's sounding data). A patch without an
// owner plays with a neutral track: no transpose, no velocity offset, full
// zones, no voice allocator.
//
// The track's values (transpose, zones, controller values) are read on the
// sub-rate pass; the others on the control side. None may allocate, lock or
// make a system call when read on the audio side.
class ProgramPatchOwner {
public:
    virtual ~ProgramPatchOwner() = default;

    // The context the patch's own modulation context falls back to.
    virtual ModulationContext* GetModulationContext() { return nullptr; }
    // The channel data the patch's common modulators run on while the patch
    // is active; null for none.
    virtual const ModulationSourceData* GetChannelData() { return nullptr; }

    // ----- The track (sub-rate pass). -----
    // Semitones added to the patch's "Transpose".
    virtual int GetTranspose() { return 0; }
    // The controller value (0 .. 127) that lowers note velocities from 64 on.
    virtual int GetVelocityOffsetValue() { return 0; }
    // The weight (0 .. 1) of a key and of a velocity in the track's zones.
    virtual float GetKeyZoneValue(int key) { return 1.0f; }
    virtual float GetVelocityZoneValue(int velocity) { return 1.0f; }
    // Octaves the track shifts its key zone by.
    virtual int GetOctaveShift() { return 0; }
    // 1: the amplitude envelope keeps sustaining at level 0.
    virtual int GetModeValue() { return 0; }
    // The voice output bus slot (0 .. 7) of the track.
    virtual std::uint8_t GetOutputBus() { return 0; }
    virtual bool IsAnySoloActive() { return false; }
    // The channel index of the sounding track.
    virtual int GetChannelIndex() { return 0; }
    // The sounding-performance slot (0 or 1) whose performance plays the
    // track.
    virtual int GetSoundingSlot() { return 0; }

    // ----- The track's voices and buses. -----
    // The allocator that plays the track's notes; null for none.
    virtual TimbreVoiceAllocator* GetVoiceAllocator() { return nullptr; }
    // Where the patch's voices mix; null: they render nowhere.
    virtual VoiceOutputBuses* GetVoiceOutputBuses() { return nullptr; }
    // One of the patch's voices has started (after the patch's own start):
    // the vector envelope it is bound to counts it from now on.
    virtual void OnVoiceStarted(Voice& voice) {}

    // ----- Activation (control side). -----
    // The data area handed to PrepareForActivation.
    virtual void* GetTrackDataArea() { return nullptr; }
    // Frees old sounding data until the amounts are free (synthesis and
    // mixer cost, patch slots); the sounding-track manager's answer.
    virtual void FreeFixedCost(std::uint64_t synthesis, std::uint64_t mixer, int slots) {}
};

} // namespace Quorvane
