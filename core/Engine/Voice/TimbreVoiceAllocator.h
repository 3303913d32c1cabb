#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "Engine/Voice/ReleasedVictimOrder.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/VoiceCluster.h"
#include "Engine/Voice/VoicePatch.h"
#include "Engine/Voice/VoiceStealing.h"
#include "MIDI/MidiMessage.h"

namespace Quorvane {

class VoiceInitialStatePool;
class VoicePatch;
class VoicePool;
class VoiceProgram;

// Note handling and voice allocation for one sounding instrument track: it
// turns the track's MIDI into voice clusters (the voices of one note-on),
// starts, releases and stops them, and gives voices back when the pool runs
// short.
//
// Rules:
// - Poly: every note-on starts a cluster. With "Max # of Notes" above 0, a
//   note-on first releases held notes until, with the new one, no more than
//   that many are held: the quietest (loudness estimate below) or, with
//   "Stealing Priority", the oldest.
// - Mono: the keys held form a stack; the key that sounds is the lowest,
//   highest or last one ("Mono Priority"). When it changes, the current
//   notes are released and the new key starts, unless "Mono Legato" is on, a
//   note still sounds and every patch supports a legato restart: then the
//   sounding voices take the new key.
// - "Single Trigger": a note-on on a key that still sounds quick-releases
//   that key's earlier note first. A patch's same-key policy does the same
//   when it is 1 (0: both sound; 2: the engine-wide setting decides).
//   Notes of one exclusive group (not 0) cut each other off likewise.
// - A key-off releases its note unless the damper (controller 64 >= 64) is
//   down, the sostenuto (controller 66) caught the key, "Hold" is on and
//   the key lies in "Hold Range", or the patch's own hold test holds the
//   voice; such notes are released when the pedal comes up. Controller 120
//   stops every voice, controller 123 releases every note.
// - Loudness of a cluster: each voice not started yet counts 1; a started
//   voice counts (largest of its lane's 16 peaks x the patch's lane output
//   gain)^2; the sum stops at and is capped to 1.
//
// Everything runs on the sub-rate pass.
class TimbreVoiceAllocator : public VoiceStealer, private VoiceClusterOwner {
public:
    // The voice-assignment settings the allocator follows (the program's
    // "Voice Assign" parameters, read by whoever owns the allocator and handed
    // in with SetSettings).
    struct Settings {
        enum Mode : int { MODE_POLY = 0, MODE_MONO = 1 };
        enum MonoPriority : int { MONO_PRIORITY_LOW = 0, MONO_PRIORITY_HIGH = 1, MONO_PRIORITY_LAST = 2 };

        int mode = MODE_POLY;          // "Voice Assign Mode"
        int maxNotes = 0;              // "Max # of Notes": 0 no limit (poly only)
        bool monoLegato = false;       // "Mono Legato"
        int monoPriority = MONO_PRIORITY_LAST;  // "Mono Priority"
        bool stealingPriority = false; // "Stealing Priority"
        bool singleTrigger = false;    // "Single Trigger"
        bool hold = false;             // "Hold"
        int holdBottom = 0;            // "Hold Range" "Bottom Key"
        int holdTop = 127;             // "Hold Range" "Top Key"
    };

    // What a second note on a sounding key does.
    enum SameKeyPolicy : int {
        SAME_KEY_STACK = 0,       // both sound
        SAME_KEY_RETRIGGER = 1,   // the earlier one is quick-released
        SAME_KEY_ENGINE = 2,      // the engine-wide setting decides
    };

    // Told when the last voice of a cluster has ended.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void OnVoicesEnded(TimbreVoiceAllocator& allocator) = 0;
    };

    TimbreVoiceAllocator(VoicePool& pool, VoiceInitialStatePool& initialStates);
    ~TimbreVoiceAllocator() override;
    TimbreVoiceAllocator(const TimbreVoiceAllocator&) = delete;
    TimbreVoiceAllocator& operator=(const TimbreVoiceAllocator&) = delete;

    // The program whose patches play (null: notes are dropped).
    void SetProgram(VoiceProgram* program) { mProgram = program; }
    void SetSettings(const Settings& settings) { mSettings = settings; }
    const Settings& GetSettings() const { return mSettings; }
    void SetListener(Listener* listener) { mListener = listener; }
    // The record the allocator's vectors compare their stamp with; the owner
    // advances its stamp every block.
    VoiceVectorOwner& GetVectorOwner() { return mVectorOwner; }

    // Policy 2 of every allocator (SAME_KEY_STACK or SAME_KEY_RETRIGGER).
    static void SetEngineSameKeyPolicy(int policy);
    static int GetEngineSameKeyPolicy();

    // Ready for a new activation: the started-a-note flag and the pedals
    // are cleared.
    void Ready();
    // The owner's settings changed; held notes keep sounding.
    void Refresh(const Settings& settings) { SetSettings(settings); }

    void HandleMidiMessage(const MidiMessage& message);
    void NoteOn(int channel, int note, int velocity);
    void NoteOff(int note, int releaseVelocity);
    void SetDamper(bool down);
    void SetSostenuto(bool down);

    // Starts voices whose delay ran out or whose patch became ready. Once
    // per sub-rate pass.
    void ProcessBlock();

    // Releases every note (pedals and hold are ignored).
    void ReleaseAllNotes();
    // Frees every voice at once.
    void StopAllVoices();
    // Voices of one patch: those not started are freed, started and
    // released ones are quick-released, later states are left alone.
    void QuickReleasePatch(const VoicePatch* patch);
    // The most recently started voice of a patch (state STARTED or later);
    // null for none. The answer is kept until a voice starts, restarts or is
    // freed, or a cluster leaves. The synthesis threads ask at once, each for
    // its own voice list `list` (0 .. VoicePatch::kListCount - 1), and each
    // list keeps its own answer: nothing here is written by two threads.
    Voice* GetMostRecentStartedVoice(const VoicePatch* patch, int list = 0) const;

    // VoiceStealer: frees whole clusters, released ones first (quietest
    // first), then held ones (quietest, or oldest with "Stealing
    // Priority"), until `request.voices` voices are free.
    int StealVoices(const VoiceStealRequest& request) override;

    int GetActiveVoiceClusterCount() const { return static_cast<int>(mClusters.GetCount()); }
    // Clusters whose note is still held (not released).
    int GetHeldClusterCount() const;
    bool HasStartedNote() const { return mStartedNote; }
    bool IsDamperDown() const { return mDamper; }

    const VoiceClusterList& GetClusters() const { return mClusters; }
    // The listed clusters that are released, in the order they were.
    const ReleasedVoiceClusterList& GetReleasedClusters() const { return mReleasedClusters; }

    // The loudness estimate of a cluster (0 .. 1).
    static float EstimateLoudness(const VoiceCluster& cluster);

private:
    void OnClusterVoiceFreed(VoiceCluster& cluster, Voice& voice) override;

    void StartCluster(int channel, int note, int velocity, const MidiMessage& noteOn);
    void ReleaseCluster(VoiceCluster& cluster, int releaseVelocity);
    void QuickReleaseCluster(VoiceCluster& cluster);
    void FreeCluster(VoiceCluster& cluster);
    bool IsHeld(const VoiceCluster& cluster) const;
    // Lets go of every cluster still held down by `note`; a cluster that a
    // pedal or the hold range keeps (IsHeld) is marked sustained instead.
    void ReleaseKeyClusters(int note, int releaseVelocity);
    // The key of one cluster goes up (as ReleaseKeyClusters does it).
    void ReleaseKeyCluster(VoiceCluster& cluster, int releaseVelocity);
    // A listed cluster's key goes down or up (its note's count follows).
    void SetKeyDown(VoiceCluster& cluster, bool down);
    // Off the list (its key up first).
    void RemoveCluster(VoiceCluster& cluster);
    // The cluster counts as released from now on (a listed one joins the
    // released list).
    void MarkReleased(VoiceCluster& cluster);
    // The cluster's voices changed: its loudness is estimated again.
    void ForgetLoudness(VoiceCluster& cluster);
    void ReleaseSustained();
    void EnforceNoteLimit();
    void CutOffSameKey(int note);
    VoiceCluster* ChooseVictim(bool releasedOnly) const;
    int ResolveSameKeyPolicy(int note) const;
    int ExclusiveGroupOf(int note) const;
    bool AllPatchesSupportLegato() const;
    VoiceCluster* FindSoundingMonoCluster() const;

    // Mono key stack.
    void PushKey(int note, int velocity);
    void RemoveKey(int note);
    int SelectMonoKey() const;
    int VelocityOfKey(int note) const;
    void MonoNoteOn(int channel, int note, int velocity, const MidiMessage& noteOn);
    void MonoNoteOff(int note, int releaseVelocity);
    void MonoSwitchTo(int channel, int note, int velocity);

    VoicePool& mPool;
    VoiceInitialStatePool& mInitialStates;
    VoiceProgram* mProgram = nullptr;
    Listener* mListener = nullptr;
    Settings mSettings;
    VoiceVectorOwner mVectorOwner;
    VoiceClusterList mClusters;
    // The listed clusters that are released, in the order they were: the
    // victim search for released notes looks at these alone.
    ReleasedVoiceClusterList mReleasedClusters;
    // The released clusters in victim order, for the steals of one pass.
    mutable ReleasedVictimOrder mVictimOrder;
    // The listed clusters whose key is down, by note: a key-off stops
    // looking once it has let go of them all.
    std::array<std::uint16_t, 128> mKeyDownClusters{};
    std::uint32_t mSequence = 0;
    // Counts the changes that can change GetMostRecentStartedVoice's answer;
    // that answer is kept for the count it was found at.
    std::uint32_t mVoiceChanges = 0;
    // GetMostRecentStartedVoice's answer, one per voice list (its synthesis
    // thread's alone).
    struct NewestAnswer {
        std::uint32_t changes = 0;
        bool known = false;
        const VoicePatch* patch = nullptr;
        Voice* voice = nullptr;
    };
    mutable std::array<NewestAnswer, VoicePatch::kListCount> mNewest{};
    bool mStartedNote = false;
    // Some voice allocated since the last ProcessBlock walk, or found there,
    // may not have started yet.
    bool mVoicesMayWait = false;
    bool mDamper = false;
    bool mSostenuto = false;
    std::array<bool, 128> mSostenutoKeys{};
    int mChannel = 0;

    // Mono: keys held, oldest first.
    std::array<std::uint8_t, 128> mKeyStack{};
    std::array<std::uint8_t, 128> mKeyVelocity{};
    int mKeyCount = 0;
    int mMonoKey = -1;  // the key sounding in mono, -1 for none

    static std::atomic<int> sEngineSameKeyPolicy;
};

} // namespace Quorvane
