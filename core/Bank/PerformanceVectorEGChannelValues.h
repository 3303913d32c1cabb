#pragma once

#include <cstdint>

#include "Parameter/ModulationSourceData.h"

namespace Quorvane {

class ChannelValues;

// What a performance vector envelope's step reads: everything from the
// performance's channel values (set 0), except that in one lane (a note
// envelope's, its pool index modulo 4) the note number, note-on velocity and
// release velocity are the note's. The key position is the performance's:
// (last note - 69) x 65536 in every lane.
//
// Built on the stack for each step on the sub-rate pass: plain reads, no
// allocation, lock or system call.
class PerformanceVectorEGChannelValues final : public ModulationSourceData {
public:
    explicit PerformanceVectorEGChannelValues(const ChannelValues& values) : mValues(values) {}

    // Lane `lane` (0 .. 3) takes the note's values.
    void SetNoteLane(int lane, int note, int velocity, int releaseVelocity);
    // No lane overrides the performance's values.
    void ClearNoteLane() { mLane = -1; }

    std::int8_t GetTrackChannel() const override;
    const ProgramMacroModifiers* const* GetProgramMacroModifiers() const override;
    SoundingVoiceVector* GetVoiceVector() const override { return nullptr; }
    Int4 GetNoteNumbers() const override;
    Int4 GetKeyPitches() const override;
    bool IsPreviousBlock() const override;
    // The performance's set 0.
    const ChannelValues* GetChannelValues() const override { return &mValues; }
    int GetChannelVoiceCount() const override;
    int GetPatchVoiceCount() const override;
    const ChannelOwnerData* GetOwnerData() const override;
    Int4 GetVelocities() const override;
    Int4 GetReleaseVelocities() const override;
    Int4 GetLegatoMask() const override { return Int4(0); }
    bool IsVoiceVector() const override { return false; }
    bool GetPerChannelFlag() const override;
    double GetTempo() const override;

private:
    // The performance's value in every lane, the note's in its lane.
    Int4 WithNoteLane(std::int32_t all, std::int32_t own) const;

    const ChannelValues& mValues;
    int mLane = -1;
    std::int32_t mNote = 0;
    std::int32_t mVelocity = 0;
    std::int32_t mReleaseVelocity = 0;
};

} // namespace Quorvane
