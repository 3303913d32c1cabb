#pragma once

#include <cstdint>

#include "Engine/Context/Float4.h"

namespace Quorvane {

class ChannelOwnerData;
class ChannelValues;
class SoundingVoiceVector;
struct ProgramMacroModifiers;

// What a modulation source reads: either a voice vector (four voices, one per
// lane) or a channel's values (one channel; every lane reads the same). The
// engine's SoundingVoiceVector and the modulation layer's ChannelValues
// implement it.
//
// Audio side ("Main Audio" and "Synthesis"): every operation is a plain read
// that takes no lock, allocates nothing and makes no system call.
class ModulationSourceData {
public:
    // Which concrete class the data is, for readers that take the fields
    // of the two engine implementations without a virtual call; kOther
    // for every other implementation (read through the virtual accessors).
    enum class Layout : std::uint8_t { kOther, kVoiceVector, kChannelValues };

    virtual ~ModulationSourceData() = default;

    Layout GetLayout() const { return mLayout; }

    // ----- What the modulators read, in this order. -----

    // The track channel index (signed) whose tempo clock the data follows.
    virtual std::int8_t GetTrackChannel() const = 0;
    // The address of the pointer to the program's macro modifiers; the
    // pointer it holds is null when there are none, and the address itself is
    // null when the data has no owner.
    virtual const ProgramMacroModifiers* const* GetProgramMacroModifiers() const = 0;
    // The voice vector itself; null for channel data.
    virtual SoundingVoiceVector* GetVoiceVector() const = 0;
    // Per lane the note number (0..127).
    virtual Int4 GetNoteNumbers() const = 0;
    // Per lane the key pitch: signed 16.16 semitones from note 69.
    virtual Int4 GetKeyPitches() const = 0;
    // True when a reader must take the macro modifiers' previous-block
    // values; false for voice vectors.
    virtual bool IsPreviousBlock() const = 0;

    // ----- What the sources read. -----

    // The channel data the values come from: itself for channel data, the
    // vector's channel for a voice vector (null when it has none).
    virtual const ChannelValues* GetChannelValues() const = 0;
    // Sounding voices of the channel and of the patch.
    virtual int GetChannelVoiceCount() const = 0;
    virtual int GetPatchVoiceCount() const = 0;
    // The owner (track or performance) data; null without an owner.
    virtual const ChannelOwnerData* GetOwnerData() const = 0;
    // Per lane the note-on velocity and the release velocity, 0..127.
    virtual Int4 GetVelocities() const = 0;
    virtual Int4 GetReleaseVelocities() const = 0;
    // Per lane all ones where the lane's voice took its note legato; zeros
    // for channel data.
    virtual Int4 GetLegatoMask() const = 0;
    virtual bool IsVoiceVector() const = 0;
    // The per-channel flag; false for voice vectors.
    virtual bool GetPerChannelFlag() const = 0;
    // The tempo (beats per minute) the data's tempo clock runs at; 0 when
    // none is known.
    virtual double GetTempo() const = 0;

protected:
    ModulationSourceData() = default;
    // Only SoundingVoiceVector and ChannelValues name their own layout.
    explicit ModulationSourceData(Layout layout) : mLayout(layout) {}

private:
    Layout mLayout = Layout::kOther;
};

// The engine's SoundingVoiceVector has ModulationSourceData as its first and
// only base (the engine's tests check that both name the same address), so
// code below the engine that holds a SoundingVoiceVector* of an incomplete
// type (the object model's modulated-value call) converts it with this.
inline const ModulationSourceData* VoiceVectorAsSourceData(const SoundingVoiceVector* vector)
{
    return reinterpret_cast<const ModulationSourceData*>(vector);
}

} // namespace Quorvane
