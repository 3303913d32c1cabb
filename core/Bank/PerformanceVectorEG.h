#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quorvane {

class Performance;
class Voice;
class VectorEGPool;
struct VoiceInitialState;

// One block's mix of a vector envelope: the four volumes in the order
// plus-X, minus-X, plus-Y, minus-Y (they pick what a track's "Vector EG
// Volume Control Output" applies) and the envelope's four outputs (X+, X-,
// Y+, Y-). Until an envelope has run, each volume is the centre's linear
// 0.25 and every output 0.
struct VectorEGMix {
    static constexpr int kVolumeCount = 4;
    float volumes[kVolumeCount] = {0.25f, 0.25f, 0.25f, 0.25f};
    float outputs[kVolumeCount] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// A vector envelope as its voices see it: the voices that follow it and
// those bound to it that have not started yet. Its mix is computed once per
// block (VectorEGPool::ApplyMix) and held here, where each voice that
// follows it reads it through its initial state's binding.
//
// The voice list's room is reserved at construction; a voice that finds it
// full still follows the envelope (it reads the mix through its binding)
// and is counted apart, so that the envelope is not given up under it.
//
// Threads: built on the control side; everything else on the sub-rate pass
// (voice start and end), without lock, allocation or system call.
class PerformanceVectorEG {
public:
    static constexpr std::size_t kReservedVoices = 96;

    explicit PerformanceVectorEG(std::size_t reservedVoices = kReservedVoices);
    virtual ~PerformanceVectorEG() = default;
    PerformanceVectorEG(const PerformanceVectorEG&) = delete;
    PerformanceVectorEG& operator=(const PerformanceVectorEG&) = delete;

    // The voice starts: one pending voice less; it joins the list.
    virtual void AddVoice(Voice& voice);
    // The voice ends: it leaves the list; one that had not started (voice
    // state RELEASED_BEFORE_START or lower) counts one pending voice less.
    virtual void RemoveVoice(Voice& voice);

    // The envelope a voice or an initial state is bound to; null for none.
    static PerformanceVectorEG* OfVoice(const Voice& voice);
    static PerformanceVectorEG* OfInitialState(const VoiceInitialState& state);
    // The starting voice's envelope (if any) adds it: what the patch calls
    // when a voice starts.
    static void NotifyVoiceStarted(Voice& voice);

    int GetPendingVoiceCount() const { return mPendingVoices; }
    // Started voices that follow it (listed or not).
    std::size_t GetVoiceCount() const { return mVoices.size() + mUnlistedVoices; }
    bool HasVoices() const { return GetVoiceCount() > 0; }
    bool HasVoicesOrPending() const { return HasVoices() || mPendingVoices > 0; }
    const std::vector<Voice*>& GetVoices() const { return mVoices; }
    const VectorEGMix& GetMix() const { return mMix; }
    void SetMix(const VectorEGMix& mix)
    {
        mMix = mix;
        mMixPointKnown = false;
    }
    // Voices the full list could not take since construction.
    std::uint64_t GetOverflowCount() const { return mOverflow.load(std::memory_order_relaxed); }

protected:
    friend class VectorEGPool;

    // One pending voice less (never below 0).
    void DropPending();
    // A bound initial state that no listed voice holds is let go: one
    // pending voice less, else one unlisted voice less.
    virtual void ReleaseUnlisted();
    // Takes the voice out of the list; false when it was not listed.
    bool Unlist(const Voice& voice);
    // Back to no voices and no pending ones; the mix to the centre.
    void ClearVoices();

    int mPendingVoices = 0;
    std::vector<Voice*> mVoices;
    std::size_t mUnlistedVoices = 0;
    VectorEGMix mMix;
    // The point (the bits of X and Y) and "Volume Mode" that mMix.volumes
    // were computed from by VectorEGPool::ApplyMix: while the envelope holds
    // its point (most of a held note's life) the volumes stay as they are.
    // Any other change of the mix forgets it.
    bool mMixPointKnown = false;
    std::uint32_t mMixPointX = 0;
    std::uint32_t mMixPointY = 0;
    int mMixVolumeMode = 0;
    std::atomic<std::uint64_t> mOverflow{0};
};

// The envelope of one played note, an entry of the pool: its index there
// (its state is the pool's note state of that index), the performance that
// played it, its note, note-on and release velocities, whether its first
// voice was added (it restarts at the next block) and whether the note was
// released while voices still sounded. When its last voice goes after the
// release it is freed.
class PerformanceNoteVectorEG final : public PerformanceVectorEG {
public:
    PerformanceNoteVectorEG(VectorEGPool& pool, std::uint32_t index);

    void AddVoice(Voice& voice) override;
    void RemoveVoice(Voice& voice) override;
    void ReleaseUnlisted() override;

    std::uint32_t index;
    Performance* performance = nullptr;
    std::int32_t note = 0;
    std::int32_t velocity = 0;
    std::int32_t releaseVelocity = 0;
    bool startPending = false;
    bool released = false;
    // In use (between note-on and free).
    bool active = false;
    // Its state is as VectorEGPool::ResetState leaves it: reset when freed
    // (or built) and neither stepped nor released since.
    bool stateFresh = true;

private:
    friend class VectorEGPool;

    // Freed once released with neither voices nor pending ones.
    void FreeIfDone();

    VectorEGPool& mPool;
};

} // namespace Quorvane
