#pragma once

#include <cstdint>

#include "Engine/Voice/IntrusiveList.h"
#include "MIDI/MidiMessage.h"

namespace Quorvane {

class SoundingVoiceVector;
class VoicePatch;
struct VoiceCluster;
struct VoiceInitialState;

// The states of a voice record. Below STARTED the voice holds a lane but
// has not sounded yet; from STARTED on it sounds or rings out.
enum class VoiceState : std::int32_t {
    FREE = 0,
    // Taken from the pool and placed in a lane, waiting to start (a patch
    // delay, a patch still activating, a key-off trigger).
    ALLOCATED = 1,
    // Its note was released before it started: it is released as soon as
    // it starts.
    RELEASED_BEFORE_START = 2,
    STARTED = 3,
    RELEASED = 4,
    QUICK_RELEASED = 5,
    // Cut off: its running flag is cleared; it waits to be freed.
    SILENCED = 6,
};

// One voice: a lane of a voice vector playing one note of one patch.
//
// The state changes below run on the sub-rate pass (voice allocation, the
// patches' per-block step) and call the patch's voice operations; the pool
// (VoicePool) takes records out, places them in lanes and frees them.
class Voice {
public:
    Voice() = default;
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    VoiceState GetState() const { return mState; }
    // STARTED or later: the voice has sounded.
    bool HasStarted() const { return mState >= VoiceState::STARTED; }
    // RELEASED or later, or released before its start.
    bool IsReleasing() const
    {
        return mState >= VoiceState::RELEASED || mState == VoiceState::RELEASED_BEFORE_START;
    }

    SoundingVoiceVector* GetVector() const { return mVector; }
    // The lane (0 .. 3) within the vector; -1 while the voice has none.
    int GetVectorLane() const { return mLane; }
    VoicePatch* GetPatch() const { return mPatch; }
    VoiceInitialState* GetInitialState() const { return mInitialState; }
    VoiceCluster* GetCluster() const { return mCluster; }

    // The note number (key) of the voice and the earlier note it is linked
    // to (-1 for none: legato and portamento).
    int GetNote() const { return mNote; }
    int GetLinkedNote() const { return mLinkedNote; }
    void SetLinkedNote(int note) { mLinkedNote = note; }
    std::uint8_t GetVelocity() const { return mVelocity; }
    std::uint8_t GetReleaseVelocity() const { return mReleaseVelocity; }
    const MidiMessage& GetNoteEvent() const { return mNoteEvent; }
    // The signed random number drawn when the voice was allocated.
    std::int32_t GetRandomValue() const { return mRandomValue; }
    // Block count at the start (or allocation before it).
    std::uint32_t GetStartBlock() const { return mStartBlock; }
    // Position in the pool.
    int GetIndex() const { return mIndex; }

    // The key of the voice's note is up (the voice may still be held by
    // the damper or the hold function).
    bool IsKeyReleased() const { return mKeyReleased; }
    void SetKeyReleased(bool released) { mKeyReleased = released; }

    // Sub-rate side. Each returns false (and changes nothing) when the
    // voice is not in a state the change applies to.
    //
    // ALLOCATED or RELEASED_BEFORE_START -> STARTED: running flag, the
    // patch's StartVoice, start pitch, active bit; a voice released before
    // its start is released at once with a release velocity of at most 64.
    bool Start(std::uint32_t block);
    // Starts `count` voices (at most four) that share one vector, in the
    // order given, as Start does each: when their patch starts a vector's
    // lanes together (VoicePatch::StartsVoicesTogether) and none of them
    // is released before its start, each voice's first part runs in turn
    // (running flag, start pitch, active bit, the patch's BeginVoiceStart),
    // then the patch's StartVoiceLanes once for all of them, then each
    // voice's state; otherwise each voice's Start. Voices not in a state to
    // start are left out. Returns how many started.
    static int StartTogether(Voice* const* voices, int count, std::uint32_t block);
    // STARTED: takes a new note (legato); the start pitch follows the patch.
    bool Restart(const MidiMessage& noteEvent, std::uint32_t block);
    // ALLOCATED -> RELEASED_BEFORE_START; STARTED -> RELEASED.
    bool Release(std::uint8_t velocity, std::uint32_t block);
    // STARTED or RELEASED -> QUICK_RELEASED.
    bool QuickRelease(std::uint32_t block);
    // STARTED, RELEASED or QUICK_RELEASED -> SILENCED (running flag
    // cleared).
    bool Silence(std::uint32_t block);

    // Blocks to wait before the start (patch delay); counted down by the
    // allocator.
    std::uint32_t GetStartDelay() const { return mStartDelay; }
    void SetStartDelay(std::uint32_t blocks) { mStartDelay = blocks; }

    IntrusiveListLink<Voice> mListLink;  // the pool's free list, or its cluster

private:
    friend class VoicePool;

    // The engine's part of a start before the patch's: false (and nothing
    // changed) when the voice cannot start.
    bool BeginStart(std::uint32_t block);
    // The engine's part after the patch's: the state, and the release of a
    // voice released before its start.
    void FinishStart(std::uint32_t block, bool releasedBeforeStart);

    VoiceState mState = VoiceState::FREE;
    SoundingVoiceVector* mVector = nullptr;
    int mLane = -1;
    VoicePatch* mPatch = nullptr;
    VoiceInitialState* mInitialState = nullptr;
    VoiceCluster* mCluster = nullptr;
    MidiMessage mNoteEvent;
    int mNote = 0;
    int mLinkedNote = -1;
    std::uint8_t mVelocity = 0;
    std::uint8_t mReleaseVelocity = 0;
    std::int32_t mRandomValue = 0;
    std::uint32_t mStartBlock = 0;
    std::uint32_t mStartDelay = 0;
    bool mKeyReleased = false;
    int mIndex = 0;
};

using VoiceList = IntrusiveList<Voice, &Voice::mListLink>;

} // namespace Quorvane
