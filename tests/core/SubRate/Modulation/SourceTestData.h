/*
 * Gives source tests plain arrays to compare and fake inputs to read. The helpers move lanes
 * between the SIMD types and std::array, so a test can state its values lane by lane.
 * FakeVoiceData answers queries from public fields that a test sets beforehand, and its channel
 * and owner pointers lead on to the channel's values and to owner data such as FixedOwnerData.
 * Those pointers are borrowed, so what they point to must outlive the reads.
 */
#pragma once

// Source data for the tests of the sources: a voice-vector-like reader with
// its own lanes over a channel's values, and owner data with fixed answers.

#include <array>
#include <cstdint>
#include <cstring>

#include "Parameter/ModulationSourceData.h"
#include "SubRate/Modulation/ChannelOwnerData.h"
#include "SubRate/Modulation/ChannelValues.h"

namespace Quorvane::Testing {

inline std::array<float, 4> LanesOf(Float4 value)
{
    std::array<float, 4> lanes;
    value.Store(lanes.data());
    return lanes;
}

// The lanes' bit patterns, so that comparisons tell -0 from +0 and NaNs apart.
inline std::array<std::uint32_t, 4> BitsOf(Float4 value)
{
    std::array<std::uint32_t, 4> bits;
    const Float4Native native = value.GetNative();
    // memcpy takes the bytes as they are, with no numeric conversion and no aliasing problem;
    // sizeof(bits) is 16 bytes, four lanes.
    std::memcpy(bits.data(), &native, sizeof(bits));
    return bits;
}

inline std::array<std::int32_t, 4> LanesOf(Int4 value)
{
    std::array<std::int32_t, 4> lanes;
    const Int4Native native = value.GetNative();
    std::memcpy(lanes.data(), &native, sizeof(lanes));
    return lanes;
}

// The inverse of LanesOf for Int4: a goes to the first lane and d to the last, so the lanes read
// back in argument order.
inline Int4 MakeInt4(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d)
{
    const std::int32_t lanes[4] = {a, b, c, d};
    Int4Native native;
    std::memcpy(&native, lanes, sizeof(native));
    return Int4(native);
}

class FixedOwnerData : public ChannelOwnerData {
public:
    // The mask brings an index into the range of the two entries: 2 reads entry 0 and 3 reads
    // entry 1.
    int GetPerformanceHeldNoteCount(int list) const override { return heldNotes[list & 1]; }
    int GetPerformanceVoiceCount() const override { return voices; }
    Float4 GetPerformanceVectorEGOutput(int outputIndex) const override
    {
        // Output 0 gives 0.1 and output 2 gives 0.3. The other output function returns the same
        // sizes negated, so a mix-up of the two shows in the sign.
        return Float4(0.1f * static_cast<float>(outputIndex + 1));
    }
    Float4 GetPerformanceGryzePhysicsOutput(int outputIndex) const override
    {
        return Float4(-0.1f * static_cast<float>(outputIndex + 1));
    }

    std::array<int, 2> heldNotes{0, 0};
    int voices = 0;
};

// Four voices with their own notes and velocities over one channel.
class FakeVoiceData : public ModulationSourceData {
public:
    std::int8_t GetTrackChannel() const override { return 0; }
    const ProgramMacroModifiers* const* GetProgramMacroModifiers() const override { return nullptr; }
    SoundingVoiceVector* GetVoiceVector() const override { return nullptr; }
    Int4 GetNoteNumbers() const override { return MakeInt4(notes[0], notes[1], notes[2], notes[3]); }
    Int4 GetKeyPitches() const override { return Int4(0); }
    bool IsPreviousBlock() const override { return false; }
    const ChannelValues* GetChannelValues() const override { return channel; }
    // Without a channel the count is 0. The patch count below is a field of its own, so a test can
    // make the two differ.
    int GetChannelVoiceCount() const override { return channel ? channel->GetChannelVoiceCount() : 0; }
    int GetPatchVoiceCount() const override { return patchVoices; }
    const ChannelOwnerData* GetOwnerData() const override { return owner; }
    Int4 GetVelocities() const override { return MakeInt4(velocities[0], velocities[1], velocities[2], velocities[3]); }
    Int4 GetReleaseVelocities() const override
    {
        return MakeInt4(releaseVelocities[0], releaseVelocities[1], releaseVelocities[2], releaseVelocities[3]);
    }
    Int4 GetLegatoMask() const override
    {
        // Negating turns 1 into -1, a lane with its bits all set, and leaves 0 clear. Entries of
        // legato must be 0 or 1: a 2 would give -2, whose lowest bit is clear.
        return MakeInt4(-legato[0], -legato[1], -legato[2], -legato[3]);
    }
    // True even though GetVoiceVector returns null in this class; a derived fake can supply a
    // vector.
    bool IsVoiceVector() const override { return true; }
    bool GetPerChannelFlag() const override { return false; }
    double GetTempo() const override { return 0.0; }

    const ChannelValues* channel = nullptr;
    const ChannelOwnerData* owner = nullptr;
    std::array<std::int32_t, 4> notes{60, 60, 60, 60};
    std::array<std::int32_t, 4> velocities{};
    std::array<std::int32_t, 4> releaseVelocities{};
    std::array<std::int32_t, 4> legato{};
    int patchVoices = 0;
};

} // namespace Quorvane::Testing
