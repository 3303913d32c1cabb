#pragma once

namespace Quorvane {

class ModulationSourceData;
class TimbreVoiceAllocator;
class VoicePatch;
struct VoiceInitialState;

// What an active program reads of the sounding data of its track: the voice
// vector its modulated values are taken for, the channel values it tests,
// where its voices go and the performance vector envelope its voices bind
// to. The sounding track data implements it and hands itself to the program
// while the program is active.
//
// Threads: the sub-rate pass (no lock, no allocation, no system call).
class ProgramSoundingData {
public:
    virtual ~ProgramSoundingData() = default;

    // The track's voice vector; null for none (unmodulated values).
    virtual const ModulationSourceData* GetVoiceVector() = 0;
    // The track's damper controller (control change 64), 0 to 127.
    virtual int GetDamperValue() = 0;
    // The sounding-performance slot (0 or 1) and the track's channel index.
    virtual int GetSoundingSlot() = 0;
    virtual int GetChannelIndex() = 0;
    // The allocator that plays the track's notes; null for none.
    virtual TimbreVoiceAllocator* GetVoiceAllocator() = 0;
    // A copied voice of `patch` that refers to a performance vector-envelope
    // state: the vector-envelope pool picks the state for the patch, counts
    // the voice and binds it (sets `voice.vectorEnvelopeState`).
    virtual void BindVectorEnvelope(VoicePatch& patch, VoiceInitialState& voice) = 0;
};

} // namespace Quorvane
