#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Engine/Voice/IntrusiveList.h"
#include "Parameter/ModulationSourceData.h"

namespace Quorvane {

class ChannelOwnerData;
class Voice;
class VoicePatch;
struct ProgramMacroModifiers;
struct VoiceTrackView;

// What a voice vector's owner (the sounding track data playing it) keeps for
// its vectors: the stamp of its current block, against which a vector tells
// whether it is still sounding, the program's macro modifiers that the
// voices' modulators read (null when there are none), and what the
// modulation sources read through the vector: the channel's values (the
// modulation layer's ChannelValues, null for none) and the owner's data.
struct VoiceVectorOwner {
    std::uint32_t stamp = 0;
    const ProgramMacroModifiers* macroModifiers = nullptr;
    const ModulationSourceData* channelValues = nullptr;
    const ChannelOwnerData* ownerData = nullptr;
    // The track channel index the vector's tempo clock follows.
    std::int8_t trackChannel = 0;
    // The tempo index of the track (its performance slot, 0 or 1).
    int tempoIndex = 0;
    // The view of the track that the voice components read; the pool hands
    // it to every vector the owner takes (null for none).
    const VoiceTrackView* trackView = nullptr;
};

// Four voices processed together, one per 32-bit lane of a four-lane vector
// (lanes 0 .. 3), in blocks of 64 frames.
//
// Per lane: the voice record (null for a free lane), the running flag (all
// ones from the voice's start until it is silenced or freed), the note
// number, the velocity (0..1, and the record's 0..127 with its release
// velocity: copies that the voice record's changes keep current, 0 in a lane
// without a voice), the start pitch (16.16 fixed-point semitones from
// note 69) and the lane's output peaks of the last 16 blocks. For the whole
// vector: the mask of active lanes (bit i: lane i started and not yet
// freed), the patch it plays and the patch list it is in, the blocks and
// DSP the voice model builds in the storage the model allocated for the
// vector, the output group, the block stamp (the engine block count when the
// patch last updated the vector) and the owner.
//
// The vector is touched by the sub-rate pass (starts, releases, frees,
// compaction) and by the one synthesis thread whose list holds it, never by
// two threads at once; no lock guards it.
//
// As ModulationSourceData (its first and only base) it hands the modulation
// sources its lanes' notes, key pitches and the voice records' velocities,
// release velocities and legato marks, and its owner's channel values,
// owner data, macro modifiers and tempo.
class SoundingVoiceVector : public ModulationSourceData {
public:
    static constexpr int kLaneCount = 4;
    static constexpr int kPeakRingSize = 16;
    static constexpr std::uint32_t kAllLanes = 0xF;
    static constexpr std::uint32_t kRunning = 0xFFFFFFFFu;

    // The voice model's DSP for this vector.
    struct DspHolder {
        std::uint32_t lastSeenStamp = 0;
        std::uint8_t holdCount = 0;
        void* dsp = nullptr;
        int modelIndex = -1;
    };

    // Storage the voice-model manager allocates for the vector's blocks
    // (AllocateVectorStorage); null until then.
    struct Storage {
        void* subRate = nullptr;
        std::size_t subRateSize = 0;
        void* audioRate = nullptr;
        std::size_t audioRateSize = 0;
        void* dsp = nullptr;
        std::size_t dspSize = 0;
    };

    SoundingVoiceVector() : ModulationSourceData(Layout::kVoiceVector) {}
    SoundingVoiceVector(const SoundingVoiceVector&) = delete;
    SoundingVoiceVector& operator=(const SoundingVoiceVector&) = delete;

    // Position in the pool (0 .. vectors - 1).
    int GetIndex() const { return mIndex; }

    Voice* GetVoice(int lane) const { return mVoices[Lane(lane)]; }
    // Lanes holding a voice record (started or not).
    int CountOccupiedLanes() const { return kLaneCounts[mOccupiedLanes & kAllLanes]; }
    // The lowest lane without a voice record; -1 when all four are taken.
    int FindFreeLane() const { return kFreeLanes[mOccupiedLanes & kAllLanes]; }
    bool IsEmpty() const { return CountOccupiedLanes() == 0; }

    std::uint32_t GetActiveMask() const { return mActiveMask; }
    bool IsLaneActive(int lane) const { return (mActiveMask >> Lane(lane)) & 1u; }
    std::uint32_t GetRunningFlag(int lane) const { return mRunning[Lane(lane)]; }
    bool IsLaneRunning(int lane) const { return mRunning[Lane(lane)] != 0; }
    const std::uint32_t* GetRunningFlags() const { return mRunning.data(); }

    // A lane bit of the active mask is set and the vector's stamp equals its
    // owner's current stamp (false without an owner).
    bool IsSounding() const;

    // The tempo in BPM of the vector's track: the MIDI sync manager's tempo
    // of the owner's tempo index (which follows the MIDI clock when synced),
    // from the calling thread's engine context; 0 without one.
    double GetTempo() const override;

    std::int32_t GetNote(int lane) const { return mNotes[Lane(lane)]; }
    float GetVelocity(int lane) const { return mVelocities[Lane(lane)]; }
    std::int32_t GetStartPitch(int lane) const { return mStartPitches[Lane(lane)]; }
    void SetStartPitch(int lane, std::int32_t pitch) { mStartPitches[Lane(lane)] = pitch; }
    // The four note numbers and start pitches, one per lane (for the
    // modulation sources).
    const std::int32_t* GetNotes() const { return mNotes.data(); }
    const std::int32_t* GetStartPitches() const { return mStartPitches.data(); }
    // The lane copies that GetVelocities and GetReleaseVelocities answer
    // (16-byte aligned).
    const std::int32_t* GetVelocityLanes() const { return mVelocityLanes.data(); }
    const std::int32_t* GetReleaseVelocityLanes() const { return mReleaseVelocityLanes.data(); }
    // Per-lane values that the modulation sources derive from the velocity
    // lanes, kept with the lanes they were derived from (-1 in every lane,
    // which velocity lanes never hold: none yet), so that they are derived
    // again only when the lanes differ. Only the thread reading the
    // vector's modulations uses it.
    struct alignas(16) VelocityDerivedLanes {
        static constexpr int kValueCount = 2;
        std::int32_t velocities[kLaneCount] = {-1, -1, -1, -1};
        float values[kValueCount][kLaneCount] = {};
    };
    VelocityDerivedLanes& GetVelocityDerivedLanes() const { return mVelocityDerivedLanes; }

    // The voice DSP's per-lane peaks of a block, into the ring at
    // (block & 15).
    void RecordBlockPeak(const float peaks[kLaneCount], std::uint32_t block);
    // The largest of the lane's 16 ring entries.
    float GetLanePeak(int lane) const;
    // Clears one lane in all 16 ring entries (a voice starts in it).
    void ClearLanePeaks(int lane);

    VoicePatch* GetPatch() const { return mPatch; }
    int GetListIndex() const { return mListIndex; }

    std::uint32_t GetStamp() const { return mStamp; }
    void SetStamp(std::uint32_t stamp) { mStamp = stamp; }
    const VoiceVectorOwner* GetOwner() const { return mOwner; }
    void SetOwner(const VoiceVectorOwner* owner) { mOwner = owner; }
    int GetOutputGroup() const { return mOutputGroup; }
    void SetOutputGroup(int group) { mOutputGroup = group; }
    bool GetAlternateValueFlag() const { return mAlternateValue; }
    void SetAlternateValueFlag(bool flag) { mAlternateValue = flag; }

    // The voice model's blocks (set up by the model when a voice starts in an
    // idle vector) and DSP.
    void* GetSubRateBlock() const { return mSubRateBlock; }
    void* GetAudioRateBlock() const { return mAudioRateBlock; }
    int GetAudioRateBlockIndex() const { return mAudioRateBlockIndex; }
    void SetBlocks(void* subRate, void* audioRate, int audioRateIndex)
    {
        mSubRateBlock = subRate;
        mAudioRateBlock = audioRate;
        mAudioRateBlockIndex = audioRateIndex;
    }
    DspHolder& GetDspHolder() { return mDsp; }
    const DspHolder& GetDspHolder() const { return mDsp; }
    Storage& GetStorage() { return mStorage; }
    const Storage& GetStorage() const { return mStorage; }

    // ----- ModulationSourceData (audio side: plain reads). -----
    // The owner's track channel (0 without an owner).
    std::int8_t GetTrackChannel() const override;
    // The address of the owner's macro-modifier pointer; null without owner.
    const ProgramMacroModifiers* const* GetProgramMacroModifiers() const override;
    SoundingVoiceVector* GetVoiceVector() const override { return const_cast<SoundingVoiceVector*>(this); }
    Int4 GetNoteNumbers() const override;
    Int4 GetKeyPitches() const override;
    bool IsPreviousBlock() const override { return false; }
    // The owner's channel values; null without.
    const ChannelValues* GetChannelValues() const override;
    int GetChannelVoiceCount() const override;
    // The patch's GetVoiceCount; 0 without a patch.
    int GetPatchVoiceCount() const override;
    const ChannelOwnerData* GetOwnerData() const override;
    // The voice records' values (the vector's lane copies); 0 in lanes
    // without a voice.
    Int4 GetVelocities() const override;
    Int4 GetReleaseVelocities() const override;
    // All ones in the lanes whose voice is linked to an earlier note (legato).
    Int4 GetLegatoMask() const override;
    bool IsVoiceVector() const override { return true; }
    bool GetPerChannelFlag() const override { return false; }

    // The track data the vector plays for (opaque here).
    void* GetTrackData() const { return mTrackData; }
    void SetTrackData(void* trackData) { mTrackData = trackData; }
    // The typed view of the track the voice components read (null without
    // one): the voice pool sets the owner's view when the owner takes the
    // vector and clears it when the vector goes back.
    const VoiceTrackView* GetTrackView() const { return mTrackView; }
    void SetTrackView(const VoiceTrackView* view) { mTrackView = view; }

    IntrusiveListLink<SoundingVoiceVector> mListLink;  // pool free list or a patch list

private:
    friend class Voice;
    friend class VoicePool;

    static constexpr std::size_t Lane(int lane) { return static_cast<std::size_t>(lane & 3); }

    // Voice pool: a voice takes / leaves a lane.
    void AttachVoice(int lane, Voice* voice, std::int32_t note, float velocity);
    void DetachVoice(int lane);
    // The lane's voice record took a new note-on velocity or release
    // velocity (0..127): the lane copies that GetVelocities and
    // GetReleaseVelocities read.
    void SetLaneVelocity(int lane, std::uint8_t velocity) { mVelocityLanes[Lane(lane)] = velocity; }
    void SetLaneReleaseVelocity(int lane, std::uint8_t velocity) { mReleaseVelocityLanes[Lane(lane)] = velocity; }
    // Voice states.
    void MarkStarted(int lane, std::uint32_t stamp);
    void ClearRunning(int lane) { mRunning[Lane(lane)] = 0; }
    void MarkFreed(int lane, std::uint32_t stamp);
    // No lane active or starting: the blocks and the DSP link go.
    void ResetBlocks();
    // Copies the engine's per-lane data of a moved voice.
    void CopyLaneState(int lane, const SoundingVoiceVector& source, int sourceLane);
    void SetPatch(VoicePatch* patch, int listIndex)
    {
        mPatch = patch;
        mListIndex = listIndex;
    }

    int mIndex = 0;
    std::array<Voice*, kLaneCount> mVoices{};
    // Bit l set while lane l holds a voice record: the pool counts and finds
    // free lanes on every allocation, by table (the target need not have a
    // population-count instruction).
    std::uint32_t mOccupiedLanes = 0;
    static constexpr std::int8_t kLaneCounts[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    static constexpr std::int8_t kFreeLanes[16] = {0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0, -1};
    alignas(16) std::array<std::uint32_t, kLaneCount> mRunning{};
    alignas(16) std::array<std::int32_t, kLaneCount> mNotes{};
    alignas(16) std::array<float, kLaneCount> mVelocities{};
    alignas(16) std::array<std::int32_t, kLaneCount> mVelocityLanes{};
    alignas(16) std::array<std::int32_t, kLaneCount> mReleaseVelocityLanes{};
    mutable VelocityDerivedLanes mVelocityDerivedLanes;
    alignas(16) std::array<std::int32_t, kLaneCount> mStartPitches{};
    alignas(16) float mPeaks[kPeakRingSize][kLaneCount] = {};
    std::uint32_t mActiveMask = 0;
    std::uint32_t mStamp = 0;
    const VoiceVectorOwner* mOwner = nullptr;
    int mOutputGroup = 0;
    bool mAlternateValue = false;
    VoicePatch* mPatch = nullptr;
    int mListIndex = -1;
    void* mSubRateBlock = nullptr;
    void* mAudioRateBlock = nullptr;
    int mAudioRateBlockIndex = -1;
    DspHolder mDsp;
    Storage mStorage;
    void* mTrackData = nullptr;
    const VoiceTrackView* mTrackView = nullptr;
};

// A list of voice vectors (a patch's, or the pool's free ones). For a
// patch's list the voice pool also keeps the number of voices in its
// vectors, so that placing a voice reads each list's total instead of
// walking its vectors.
class VoiceVectorList : public IntrusiveList<SoundingVoiceVector, &SoundingVoiceVector::mListLink> {
public:
    // The voices in the list's vectors, as the voice pool placed, moved and
    // freed them.
    std::size_t GetVoiceCount() const { return mVoiceCount; }

private:
    friend class VoicePool;
    std::size_t mVoiceCount = 0;
};

} // namespace Quorvane
